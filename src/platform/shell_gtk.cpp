#include "platform/shell_gtk.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <list>
#include <memory>

#include "core/format.h"
#include "core/runlog.h"
#include "core/util.h"
#include "platform/bridge.h"
#include "platform/error_dialog.h"
#include "platform/gobject_ref.h"
#include "platform/page_host.h"
#include "platform/shell_gtk_dialogs.h"
#include "platform/shell_gtk_main.h"
#include "platform/shell_gtk_menu.h"

namespace plenko {

struct Shell::Impl {
  PageHost& host;
  CallHandler call;
  PageFileLookup pageFile;
  LinkOpener openLink;
  bool displayOpen = false;
  WebKitWebContext* context = nullptr;
  GObjectRef<WebKitUserContentManager> content{};
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;  // null once the window is gone
  GThreadPool* workers = nullptr;
  std::list<GObject*> sessions{};  // automation sessions we connected to; null once gone
  // Work queued for the main thread holds this weakly: work that outlives the shell does nothing.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

namespace {

// The shell logs its warnings and errors only.
GLogWriterOutput logWriter(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer data) {
  if (!(level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING))) return G_LOG_WRITER_HANDLED;
  return g_log_writer_default(level, fields, n, data);
}

// ---- page files ---------------------------------------------------------------------------

void finishWith(WebKitURISchemeRequest* request, int status, std::string_view type, std::string_view body) {
  // The bytes are static (embedded files and scripts): the stream need not own them.
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_data(body.data(), gssize(body.size()), nullptr);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, gint64(body.size()));
  webkit_uri_scheme_response_set_status(response, guint(status), nullptr);
  std::string contentType(type);
  webkit_uri_scheme_response_set_content_type(response, contentType.c_str());
  // The page's own fetches see the type too, and nothing is kept in a cache across versions.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", contentType.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

// `data`: the page-file lookup, owned by the scheme's registration.
void servePageFile(WebKitURISchemeRequest* request, gpointer data) {
  const PageFileLookup& pageFile = *static_cast<const PageFileLookup*>(data);
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  std::string_view path = webkit_uri_scheme_request_get_path(request);
  if (!isAppURL(uri)) {
    finishWith(request, 404, "text/plain; charset=utf-8", "not found");
    return;
  }
  if (path == kRuntimePath) {
    finishWith(request, 200, mimeTypeOf(path), runtimeModule());
    return;
  }
  if (std::optional<std::string_view> file = pageFile ? pageFile(path) : std::nullopt) {
    finishWith(request, 200, mimeTypeOf(path), *file);
    return;
  }
  finishWith(request, 404, "text/plain; charset=utf-8", "not found");
}

// ---- navigation ---------------------------------------------------------------------------

NavigationKind kindOf(WebKitNavigationType type) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return NavigationKind::Reload;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return NavigationKind::BackForward;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavigationKind::FormResubmitted;
    default: return NavigationKind::Other;
  }
}

// The address of the page the window shows; "" until the first has loaded.
std::string shownAddress(WebKitWebView* view) {
  WebKitBackForwardListItem* item =
      webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view));
  const gchar* uri = item ? webkit_back_forward_list_item_get_uri(item) : nullptr;
  return uri ? uri : "";
}

gboolean decidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                      gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // the default handling
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string target = uri ? uri : "";
  bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  // The page is loaded once: whatever asks to start it over (a key, a menu entry, a gesture, the
  // page's own script) is refused.
  if (!newWindow &&
      restartsThePage(kindOf(webkit_navigation_action_get_navigation_type(action)), target, shownAddress(view))) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  switch (navigationVerdict(target, newWindow, webkit_navigation_action_is_user_gesture(action))) {
    case NavigationVerdict::Allow: webkit_policy_decision_use(decision); break;
    case NavigationVerdict::RefuseAndOpenInBrowser:
      webkit_policy_decision_ignore(decision);
      // The browser hand-off checks the address against the allow-list itself.
      if (const LinkOpener& open = static_cast<Shell::Impl*>(data)->openLink) {
        if (auto r = open(target); !r) logf("拒绝打开链接: %v", r.error());
      }
      break;
    case NavigationVerdict::Refuse: webkit_policy_decision_ignore(decision); break;
  }
  return TRUE;
}

// WebKit's own menu, without the entries that navigate; one left empty is not shown.
gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return !dropNavigationEntries(menu);
}

// ---- calls from the page ------------------------------------------------------------------

// The reply to a page call and its script context are let go on the main thread only: WebKit
// answers a reply freed unanswered from the thread that frees it. One dropped on another thread
// (its answer was refused because the event loop has ended) is left as it is.
struct UnrefOnMain {
  void operator()(WebKitScriptMessageReply* reply) const {
    if (onMainThread()) webkit_script_message_reply_unref(reply);
  }
  void operator()(JSCContext* js) const {
    if (onMainThread()) g_object_unref(js);
  }
};

// A page call on its way from the main thread to a worker and back. The reply goes before the
// script context.
struct PendingCall {
  Shell::Impl* shell;
  HostCall call;
  std::unique_ptr<JSCContext, UnrefOnMain> js;
  std::unique_ptr<WebKitScriptMessageReply, UnrefOnMain> reply;
};

void answerCall(std::unique_ptr<PendingCall> pending, const Result<Json>& answer) {
  if (answer) {
    std::string text = dumpJSON(*answer);
    g_autoptr(JSCValue) value = jsc_value_new_string(pending->js.get(), text.c_str());
    webkit_script_message_reply_return_value(pending->reply.get(), value);
  } else {
    webkit_script_message_reply_return_error_message(pending->reply.get(), answer.error().msg.c_str());
  }
}

// On a worker thread: serve the call, then answer on the main thread. `data`: the pending call,
// handed over by onScriptMessage.
void serveCall(gpointer data, gpointer) {
  std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
  const Json* args = pending->call.args.is_null() ? nullptr : &pending->call.args;
  Result<Json> answer = pending->shell->call(pending->call.command, args);
  postToMain(
      [pending = std::move(pending), answer = std::move(answer)]() mutable { answerCall(std::move(pending), answer); });
}

// A call the workers never began, when the pool goes.
void dropCall(gpointer data) { delete static_cast<PendingCall*>(data); }

gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* shell = static_cast<Shell::Impl*>(data);
  // Only the main frame of our own page can reach the handler (the relay runs there alone);
  // a window that is somewhere else is not answered.
  const gchar* at = shell->view ? webkit_web_view_get_uri(shell->view) : nullptr;
  if (!at || !isAppURL(at)) return FALSE;
  if (!jsc_value_is_string(message)) {
    webkit_script_message_reply_return_error_message(reply, "调用格式错误");
    return TRUE;
  }
  g_autofree gchar* text = jsc_value_to_string(message);
  Result<HostCall> call = parseHostCall(text);
  if (!call) {
    webkit_script_message_reply_return_error_message(reply, call.error().msg.c_str());
    return TRUE;
  }
  auto pending = std::make_unique<PendingCall>(PendingCall{
      .shell = shell,
      .call = std::move(*call),
      .js = {JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))), {}},
      .reply = {webkit_script_message_reply_ref(reply), {}},
  });
  // The pool owns it from here: serveCall takes it over, or dropCall frees it.
  g_thread_pool_push(shell->workers, pending.release(), nullptr);
  return TRUE;
}

// ---- events to the page -------------------------------------------------------------------

// The event's JSON text (valid UTF-8, as dumpJSON writes it) goes to the relay as an argument of
// the call, not inside script text.
void deliverEvent(Shell::Impl* shell, const std::string& name, const Json& payload) {
  std::string event = eventMessage(name, payload);
  postToMain([shell, alive = std::weak_ptr<bool>(shell->alive), event = std::move(event)] {
    if (alive.expired() || !shell->view) return;
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert_value(&args, "event", g_variant_new_string(event.c_str()));
    std::string world(kBridgeWorld);
    webkit_web_view_call_async_javascript_function(shell->view, kDeliverEvent.data(), gssize(kDeliverEvent.size()),
                                                   g_variant_dict_end(&args), world.c_str(), nullptr, nullptr, nullptr,
                                                   nullptr);
  });
}

// ---- automation (test builds) -------------------------------------------------------------

GtkWidget* automationView(WebKitAutomationSession*, gpointer data) {
  // The session drives the main window's own view; the program never opens another.
  return GTK_WIDGET(static_cast<Shell::Impl*>(data)->view);
}

void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
  webkit_application_info_set_name(info, g_get_application_name());
  webkit_automation_session_set_application_info(session, info);
  auto* shell = static_cast<Shell::Impl*>(data);
  g_signal_connect(session, "create-web-view", G_CALLBACK(automationView), shell);
  shell->sessions.push_back(G_OBJECT(session));
  g_object_add_weak_pointer(G_OBJECT(session), reinterpret_cast<gpointer*>(&shell->sessions.back()));
}

// ---- the window ---------------------------------------------------------------------------

void setIconFromLogo(GtkWindow* window, const PageFileLookup& pageFile) {
  std::optional<std::string_view> logo = pageFile ? pageFile("/logo.png") : std::nullopt;
  if (!logo) return;
  g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(logo->data()), logo->size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, icon);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
}

void paintBackground(GtkWidget* window, const WindowOptions& o) {
  // strf, not std::to_string: the locale gtk_init installs may write a decimal comma.
  const std::string css =
      strf("window { background-color: rgba(%d,%d,%d,%g); }", o.red, o.green, o.blue, o.alpha / 255.0);
  g_autoptr(GtkCssProvider) provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void onWindowDestroyed(GtkWidget*, gpointer data) {
  auto* shell = static_cast<Shell::Impl*>(data);
  shell->view = nullptr;
  shell->window = nullptr;
  gtk_main_quit();  // the only window: the application ends with it
}

}  // namespace

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Shell::~Shell() {
  Impl* shell = impl_.get();
  if (!shell->displayOpen) return;  // nothing was installed
  // The host's hooks first: from here on its events, pickers and error boxes reach nothing of ours.
  shell->host.setEventSink(nullptr);
  shell->host.setPickerRunner(nullptr);
  setErrorDialogPresenter(nullptr);
  // Callers still waiting for a dialog return, and queued work is dropped; then the calls in
  // progress can finish, and those not begun are dropped.
  setMainLoopEnded();
  closeOpenDialogs();
  g_thread_pool_free(shell->workers, TRUE, TRUE);
  shell->alive.reset();

  for (GObject*& session : shell->sessions) {
    if (!session) continue;
    g_signal_handlers_disconnect_by_data(session, shell);
    g_object_remove_weak_pointer(session, reinterpret_cast<gpointer*>(&session));
  }
  g_signal_handlers_disconnect_by_data(shell->context, shell);
  g_signal_handlers_disconnect_by_data(shell->content.get(), shell);
  if (shell->window) {
    g_signal_handlers_disconnect_by_data(shell->window, shell);
    g_signal_handlers_disconnect_by_data(shell->view, shell);
    gtk_widget_destroy(shell->window);
  }
  shell->content.reset();
}

std::unique_ptr<Shell> Shell::create(PageHost& host, const AppOptions& options, CallHandler call) {
  auto impl = std::make_unique<Impl>(
      Impl{.host = host, .call = std::move(call), .pageFile = options.pageFile, .openLink = options.openLink});
  Impl* shell = impl.get();
  if (!shell->call) shell->call = [&host](const std::string& name, const Json* args) { return host.Call(name, args); };

  g_log_set_writer_func(logWriter, nullptr, nullptr);
  markMainThread();
  g_set_prgname(toLowerASCII(options.name).c_str());
  g_set_application_name(options.name.c_str());
  shell->displayOpen = gtk_init_check(nullptr, nullptr);
  if (!shell->displayOpen) return std::unique_ptr<Shell>(new Shell(std::move(impl)));

  shell->workers = g_thread_pool_new_full(serveCall, nullptr, dropCall, -1, FALSE, nullptr);

  shell->context = webkit_web_context_get_default();
  auto pageFile = std::make_unique<PageFileLookup>(options.pageFile);
  webkit_web_context_register_uri_scheme(shell->context, std::string(kAppScheme).c_str(), servePageFile,
                                         pageFile.release(),
                                         [](gpointer data) { delete static_cast<PageFileLookup*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());

  shell->content.reset(webkit_user_content_manager_new());
  const std::string world(kBridgeWorld), handler(kMessageHandler);
  g_autoptr(WebKitUserScript) relay =
      webkit_user_script_new_for_world(relayScript().data(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), nullptr, nullptr);
  webkit_user_content_manager_add_script(shell->content.get(), relay);
  webkit_user_content_manager_register_script_message_handler_with_reply(shell->content.get(), handler.c_str(),
                                                                         world.c_str());
  g_signal_connect(shell->content.get(), ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(onScriptMessage), shell);

  host.setEventSink([shell](const std::string& name, const Json& payload) { deliverEvent(shell, name, payload); });
  host.setPickerRunner(runPicker);
  setErrorDialogPresenter(showErrorBox);
  (void)options.description;  // nothing on this desktop shows an application's description
  return std::unique_ptr<Shell>(new Shell(std::move(impl)));
}

void Shell::createWindow(const WindowOptions& o) {
  Impl* shell = impl_.get();
  if (!shell->displayOpen) return;
  if (o.allowAutomation) {
    webkit_web_context_set_automation_allowed(shell->context, TRUE);
    g_signal_connect(shell->context, "automation-started", G_CALLBACK(onAutomationStarted), shell);
  }

  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  shell->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell->context,
                                             "user-content-manager", shell->content.get(), "settings", settings,
                                             "is-controlled-by-automation", gboolean(o.allowAutomation), nullptr));
  GdkRGBA background{o.red / 255.0, o.green / 255.0, o.blue / 255.0, o.alpha / 255.0};
  webkit_web_view_set_background_color(shell->view, &background);
  g_signal_connect(shell->view, "decide-policy", G_CALLBACK(decidePolicy), shell);
  g_signal_connect(shell->view, "context-menu", G_CALLBACK(onContextMenu), shell);
  // No file drop: a dropped file would otherwise become a navigation.
  gtk_drag_dest_unset(GTK_WIDGET(shell->view));

  shell->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(shell->window);
  gtk_widget_set_name(shell->window, o.name.c_str());
  gtk_window_set_title(window, o.title.c_str());
  gtk_window_set_default_size(window, o.width, o.height);
  GdkGeometry minimum{};
  minimum.min_width = o.minWidth;
  minimum.min_height = o.minHeight;
  gtk_window_set_geometry_hints(window, nullptr, &minimum, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  paintBackground(shell->window, o);
  setIconFromLogo(window, shell->pageFile);
  gtk_container_add(GTK_CONTAINER(shell->window), GTK_WIDGET(shell->view));
  g_signal_connect(shell->window, "destroy", G_CALLBACK(onWindowDestroyed), shell);

  webkit_web_view_load_uri(shell->view, appURL(o.startURL).c_str());
  gtk_widget_show_all(shell->window);
}

Result<void> Shell::run() {
  Impl* shell = impl_.get();
  if (!shell->displayOpen) return fail("无法连接图形界面（DISPLAY 未设置或不可用）");
  if (!shell->window) return fail("没有可显示的窗口");
  // The window takes the focus once the loop runs.
  postToMain([shell, alive = std::weak_ptr<bool>(shell->alive)] {
    if (!alive.expired() && shell->window) gtk_window_present(GTK_WINDOW(shell->window));
  });
  gtk_main();
  // Nothing posted from here on runs: callers of dialogs return at once.
  setMainLoopEnded();
  closeOpenDialogs();
  setErrorDialogPresenter(nullptr);
  return {};
}

}  // namespace plenko
