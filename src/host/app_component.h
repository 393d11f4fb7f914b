#pragma once
// The runtime-component worker behind App::startComponent.
#include <functional>

#include "component/ffmpeg.h"
#include "host/app.h"

namespace plenko {

// What the worker uses besides the App: where to search and what to download, and how
// the process ends after a failure. The program keeps the defaults; tests replace them.
struct ComponentWorkerHooks {
  std::function<ComponentSetup()> setup = defaultComponentSetup;
  std::function<void(int status)> exit;  // default: end the process at once
};
void setComponentWorkerHooks(ComponentWorkerHooks hooks);

// The worker's whole run on the calling thread: search or download, store the outcome in
// the App, announce it; after a failure the error box, then `exit(1)`.
void runComponentWorker(App& app, const ComponentSetup& setup, const std::function<void(int status)>& exit);

}  // namespace plenko
