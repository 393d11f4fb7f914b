#pragma once
// What the window layer binds its page to: the host object whose commands the page calls, which
// sends the page its events and asks for native file dialogs.
#include <functional>
#include <string>

#include "core/error.h"
#include "core/jsonx.h"
#include "platform/picker.h"

namespace plenko {

// Where events go: the window layer in the program, a recorder in tests.
using EventSink = std::function<void(const std::string& name, const Json& payload)>;

class PageHost {
 public:
  virtual ~PageHost() = default;

  // Answers one command of the page: a JSON value, or an error whose message the page shows.
  virtual Result<Json> Call(const std::string& name, const Json* args) = 0;
  // The window layer's hooks: set when it binds the page, emptied before it goes.
  virtual void setEventSink(EventSink sink) = 0;
  virtual void setPickerRunner(PickerRunner run) = 0;
};

}  // namespace plenko
