/*
 * Sends desktop requests to an installed test handler when there is one, otherwise to the real
 * desktop: xdg-open for opening, and for showing a file the file manager's ShowItems call over the
 * session bus, falling back to opening its folder.
 */
#include "platform/desktop.h"

#include <gio/gio.h>

#include <filesystem>

#include "core/hook.h"
#include "core/paths.h"
#include "core/process.h"

namespace plenko {
namespace {

// The installed test handler, or an empty one.
hookSlot<DesktopHandler> handler;

// The file manager's ShowItems call; true when a file manager took the request.
bool callShowItems(const std::string& file) {
  std::error_code ec;
  std::string abs = std::filesystem::absolute(file, ec).string();
  if (ec) return false;
  g_autoptr(GError) err = nullptr;
  g_autofree gchar* uri = g_filename_to_uri(abs.c_str(), nullptr, &err);
  if (!uri) return false;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) return false;
  const gchar* uris[] = {uri, nullptr};
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
  return reply != nullptr;
}

}  // namespace

void setDesktopHandler(DesktopHandler h) { handler.set(std::move(h)); }

Result<void> openWithDesktop(const std::string& target) {
  if (auto h = handler.get()) return h({DesktopRequest::Kind::Open, target});
  return startHidden("xdg-open", {target});
}

Result<void> showItemInFolder(const std::string& file) {
  if (auto h = handler.get()) return h({DesktopRequest::Kind::ShowItem, file});
  if (callShowItems(file)) return {};
  return startHidden("xdg-open", {dirName(file)});
}

}  // namespace plenko
