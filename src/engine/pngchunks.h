#pragma once
// PNG chunk clean-up before a PNG reaches stb_image.
#include <string>
#include <string_view>

namespace plenko {

// The PNG without its empty IDAT chunks. stb_image copies each IDAT chunk's data into a buffer it
// grows on demand; for an empty chunk before any data that buffer is still a null pointer, and a
// copy to a null pointer is undefined even for no bytes. Empty chunks carry nothing, so leaving
// them out changes no pixel. Everything else, including a damaged tail, is kept as it is.
std::string withoutEmptyIDAT(std::string_view png);

}  // namespace plenko
