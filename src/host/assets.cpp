#include "host/assets.h"

namespace plenko {

const Asset* findAsset(std::string_view path) {
  for (const Asset& a : embeddedAssets())
    if (a.path == path) return &a;
  return nullptr;
}

}  // namespace plenko
