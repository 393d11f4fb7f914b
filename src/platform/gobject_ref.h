#pragma once
// The one reference held to a GObject, let go with its holder: for a reference that outlives a
// scope (g_autoptr covers those that do not). Only the platform's own sources include this.
#include <glib-object.h>

#include <memory>

namespace plenko {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectRef = std::unique_ptr<T, GObjectUnref>;

}  // namespace plenko
