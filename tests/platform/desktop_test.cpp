// The desktop hand-off with the real programs replaced: a recording xdg-open on PATH, and a
// private session bus with a file manager of the test's own.
#include "platform/desktop.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/process.h"
#include "support/env.h"
#include "support/tempdir.h"
#include "support/wait.h"

namespace plenko {
namespace {

using testing::TempDir;

// An xdg-open that writes its arguments, one per line, to a file beside it.
class FakeOpener {
 public:
  FakeOpener() {
    testing::writeScript(dir_ / "xdg-open", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\nmv \"$0.args.tmp\" \"$0.args\"\n");
  }

  // The arguments of the one start, or "" when it did not come.
  std::string waitForArgs() const {
    return testing::waitForFile(dir_ / "xdg-open.args") ? testing::slurp(dir_ / "xdg-open.args") : "";
  }
  bool started() const { return std::filesystem::exists(dir_ / "xdg-open.args"); }

 private:
  TempDir dir_;
  testing::ScopedEnv path_{"PATH", dir_.path() + ":" + (getenv("PATH") ? getenv("PATH") : "")};
};

TEST(Desktop, OpenHandsTheTargetToXdgOpenAsOneArgument) {
  FakeOpener opener;
  ASSERT_TRUE(openWithDesktop("/tmp/a folder/it's \"here\""));
  EXPECT_EQ(opener.waitForArgs(), "/tmp/a folder/it's \"here\"\n");
}

TEST(Desktop, ShowItemFallsBackToTheFolderWithoutAFileManager) {
  FakeOpener opener;
  testing::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/plenko-test-bus");
  TempDir dir;
  testing::writeFile(dir / "out.mp4", "x");
  ASSERT_TRUE(showItemInFolder(dir / "out.mp4"));
  EXPECT_EQ(opener.waitForArgs(), dir.path() + "\n");
}

// A file manager on a private session bus that records the items it is asked to show.
class FakeFileManager {
 public:
  bool start() {
    auto bus = spawnProcess({"dbus-daemon", {"--session", "--nofork", "--print-address=1"}, Stdio::null(), Stdio::pipe(),
                             Stdio::null()});
    if (!bus) return false;
    daemon_ = std::move(*bus);
    std::string address;
    char c;
    while (read(daemon_.stdoutFd(), &c, 1) == 1 && c != '\n') address += c;
    if (address.empty()) return false;
    busAddress_.emplace("DBUS_SESSION_BUS_ADDRESS", address);

    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    g_main_context_push_thread_default(context_);
    conn_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    bool ok = conn_ && registerObject() && ownName();
    g_main_context_pop_thread_default(context_);
    if (!ok) return false;
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
    return true;
  }

  ~FakeFileManager() {
    if (loop_) {
      g_main_loop_quit(loop_);
      if (thread_.joinable()) thread_.join();
      g_main_loop_unref(loop_);
    }
    if (conn_) g_object_unref(conn_);
    if (context_) g_main_context_unref(context_);
    daemon_.kill();
  }

  pid_t busPid() const { return daemon_.pid(); }

  std::vector<std::string> shown() {
    std::lock_guard lock(mu_);
    return uris_;
  }

 private:
  bool registerObject() {
    static const char xml[] =
        "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
        "<arg type='as' name='URIs' direction='in'/><arg type='s' name='StartupId' direction='in'/>"
        "</method></interface></node>";
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {onCall, nullptr, nullptr, {}};
    guint id = g_dbus_connection_register_object(conn_, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable,
                                                 this, nullptr, nullptr);
    g_dbus_node_info_unref(info);
    return id != 0;
  }

  bool ownName() {
    GVariant* r = g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName",
                                              g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
                                              G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!r) return false;
    guint32 code = 0;
    g_variant_get(r, "(u)", &code);
    g_variant_unref(r);
    return code == 1;  // primary owner
  }

  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                     GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeFileManager*>(data);
    if (g_strcmp0(method, "ShowItems") == 0) {
      GVariantIter* iter = nullptr;
      const gchar* startup = nullptr;
      g_variant_get(params, "(as&s)", &iter, &startup);
      const gchar* uri = nullptr;
      std::lock_guard lock(self->mu_);
      while (g_variant_iter_next(iter, "&s", &uri)) self->uris_.push_back(uri);
      g_variant_iter_free(iter);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  ChildProcess daemon_;
  std::optional<testing::ScopedEnv> busAddress_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* conn_ = nullptr;
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> uris_;
};

// The processes this one started that have not ended and been reaped yet, but for `except`.
std::vector<pid_t> childrenBut(pid_t except) {
  std::vector<pid_t> found;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // "pid (comm) state ppid ...": the name in brackets may hold blanks and brackets itself.
    const std::string stat = testing::slurp(e.path().string() + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    pid_t ppid = 0;
    if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    const pid_t pid = std::stoi(name);
    if (ppid == ::getpid() && pid != except) found.push_back(pid);
  }
  return found;
}

TEST(Desktop, ShowItemAsksTheFileManagerToSelectTheFile) {
  FakeOpener opener;
  FakeFileManager files;
  if (!files.start()) GTEST_SKIP() << "no private session bus";
  TempDir dir;
  testing::writeFile(dir / "新 版.AppImage", "x");
  ASSERT_TRUE(showItemInFolder(dir / "新 版.AppImage"));
  gchar* want = g_filename_to_uri((dir / "新 版.AppImage").c_str(), nullptr, nullptr);
  EXPECT_EQ(files.shown(), std::vector<std::string>{want});
  g_free(want);
  // An opener started in its place would have been running when the call returned; once every
  // child but the bus has ended, what it was given would be on file.
  ASSERT_TRUE(testing::waitUntil([&] { return childrenBut(files.busPid()).empty(); }));
  EXPECT_FALSE(opener.started()) << "no folder opened when the file manager answered";
}

}  // namespace
}  // namespace plenko
