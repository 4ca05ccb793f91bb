// GTK and WebKitGTK calls only; the bridge's rules live in bridge.cpp.
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "assets.hpp"
#include "bridge.hpp"
#include "config.hpp"
#include "host.hpp"

namespace plankora::host {

namespace {

struct Host {
  AppContext ctx;
  Bridge bridge;
  GtkApplication* app = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  bool test = false;  // PLANKORA_TEST_SCRIPT given: console to stdout, hand-offs logged
  std::string testScript;
};

Host* g_host = nullptr;

std::string str(std::string_view v) { return std::string(v); }

// ---- page assets -------------------------------------------------------------------------

void serveAsset(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const EmbeddedAsset* asset = resolveAsset(embeddedAssets(), path ? path : "");
  std::optional<std::string> body = asset ? decompress(*asset) : std::nullopt;
  if (!body) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not available");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  gsize size = body->size();
  GBytes* bytes = g_bytes_new(body->data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), str(mimeTypeFor(asset->path)).c_str());
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// ---- bridge replies --------------------------------------------------------------------

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
};

PendingReply* keepReply(WebKitScriptMessageReply* reply, JSCValue* value) {
  auto* p = new PendingReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
  return p;
}

// Replies always go back from the main loop.
void sendReply(PendingReply* p, const std::string& json) {
  JSCValue* v = jsc_value_new_string(p->js, json.c_str());
  webkit_script_message_reply_return_value(p->reply, v);
  g_object_unref(v);
  webkit_script_message_reply_unref(p->reply);
  g_object_unref(p->js);
  delete p;
}

void saveDialog(const nlohmann::json& args, PendingReply* pending) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      "Save", g_host->window, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  if (auto d = args.find("defaultPath"); d != args.end() && d->is_string()) {
    // A proposed name only: whatever folders it names are not followed.
    gchar* base = g_path_get_basename(d->get_ref<const std::string&>().c_str());
    gtk_file_chooser_set_current_name(fc, base);
    g_free(base);
  }
  if (auto f = args.find("filters"); f != args.end() && f->is_array()) {
    for (const auto& entry : *f) {
      if (!entry.is_object()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, entry.value("name", std::string()).c_str());
      if (auto e = entry.find("extensions"); e != entry.end() && e->is_array())
        for (const auto& ext : *e)
          if (ext.is_string()) gtk_file_filter_add_pattern(filter, ("*." + ext.get<std::string>()).c_str());
      gtk_file_chooser_add_filter(fc, filter);
    }
  }
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dlg, gint response, gpointer data) {
    auto* p = static_cast<PendingReply*>(data);
    nlohmann::json result = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
      if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dlg))) {
        g_host->bridge.rememberSavePath(file);
        result = file;
        g_free(file);
      }
    }
    sendReply(p, Bridge::okReply(result));
    g_object_unref(dlg);
  }), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void messageDialog(const std::string& text, bool confirm, PendingReply* pending) {
  GtkWidget* dlg = gtk_message_dialog_new(g_host->window, GTK_DIALOG_DESTROY_WITH_PARENT,
                                          confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                          confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dlg), str(kProductName).c_str());
  g_signal_connect(dlg, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
    if (data) sendReply(static_cast<PendingReply*>(data), Bridge::okReply(response == GTK_RESPONSE_OK ? "Ok" : "Cancel"));
    gtk_widget_destroy(GTK_WIDGET(d));
  }), pending);
  gtk_widget_show(dlg);
}

std::string writeTextFile(const nlohmann::json& args) {
  auto path = args.find("path");
  auto text = args.find("text");
  if (path == args.end() || !path->is_string() || text == args.end() || !text->is_string())
    return Bridge::errorReply("bad-request", "path and text must be texts");
  const std::string& p = path->get_ref<const std::string&>();
  if (!g_host->bridge.mayWrite(p))
    return Bridge::errorReply("refused", "writing is allowed only to a path chosen in the Save dialog");
  const std::string& bytes = text->get_ref<const std::string&>();
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return Bridge::errorReply("error", "the file could not be written: " + p);
  return Bridge::okReply(nullptr);
}

std::string openUrl(const nlohmann::json& args) {
  auto url = args.find("url");
  if (url == args.end() || !url->is_string() || !Bridge::linkAllowed(url->get_ref<const std::string&>()))
    return Bridge::errorReply("refused", "only https addresses are opened");
  GError* err = nullptr;
  if (!gtk_show_uri_on_window(g_host->window, url->get_ref<const std::string&>().c_str(), GDK_CURRENT_TIME, &err)) {
    std::string msg = err ? err->message : "unknown error";
    if (err) g_error_free(err);
    return Bridge::errorReply("error", msg);
  }
  return Bridge::okReply(nullptr);
}

gboolean onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  PendingReply* pending = keepReply(reply, value);
  if (!jsc_value_is_string(value)) {
    sendReply(pending, Bridge::errorReply("bad-request", "request must be JSON text"));
    return TRUE;
  }
  gchar* raw = jsc_value_to_string(value);
  CheckedRequest req = g_host->bridge.check(raw ? raw : "");
  g_free(raw);
  if (!req.ok) {
    sendReply(pending, req.reply);
    return TRUE;
  }
  if (req.cmd == "dialog.save") {
    saveDialog(req.args, pending);
  } else if (req.cmd == "dialog.message" || req.cmd == "dialog.confirm") {
    std::string text = req.args.value("message", std::string());
    if (req.cmd == "dialog.message") {
      messageDialog(text, false, nullptr);
      sendReply(pending, Bridge::okReply(nullptr));  // alert does not wait for the user
    } else {
      messageDialog(text, true, pending);
    }
  } else if (req.cmd == "fs.writeTextFile") {
    sendReply(pending, writeTextFile(req.args));
  } else if (req.cmd == "opener.openUrl") {
    sendReply(pending, openUrl(req.args));
  } else {
    sendReply(pending, Bridge::errorReply("refused", "command not allowed: " + req.cmd));
  }
  return TRUE;
}

// ---- window ------------------------------------------------------------------------------

gboolean decideNavigation(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* nav = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
  // The window shows the embedded page only; nothing from outside is loaded into it.
  std::string_view u = uri ? uri : "";
  std::string scheme = str(kScheme) + ":";
  if (u.substr(0, scheme.size()) == scheme || u.substr(0, 5) == "blob:" || u.substr(0, 5) == "data:" || u == "about:blank")
    return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED || !g_host->test || g_host->testScript.empty()) return;
  webkit_web_view_evaluate_javascript(view, g_host->testScript.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void setIcon(GtkWindow* window) {
  const EmbeddedAsset* icon = resolveAsset(embeddedAssets(), "/icon-192.png");
  if (!icon || icon->path != "/icon-192.png") return;
  auto png = decompress(*icon);
  if (!png) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, pb);
  }
  g_object_unref(loader);
}

void createWindow(GtkApplication* app) {
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", g_host->ctx.dataDir.c_str(), "base-cache-directory", g_host->ctx.cacheDir.c_str(), nullptr);
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(web, str(kScheme).c_str(), serveAsset, nullptr, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(sec, str(kScheme).c_str());

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(
      g_host->ctx.bridgeScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  g_signal_connect(ucm, "script-message-with-reply-received::plankora", G_CALLBACK(onMessage), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "plankora", nullptr);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", ucm, nullptr));
  g_object_unref(web);
  g_object_unref(ucm);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  if (g_host->test) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(decideNavigation), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
  // New windows are never opened: the page has one window.
  g_signal_connect(view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }), nullptr);

  GtkWidget* win = gtk_application_window_new(app);
  GtkWindow* w = GTK_WINDOW(win);
  gtk_widget_set_name(win, str(kWindowLabel).c_str());
  gtk_window_set_title(w, str(kWindowTitle).c_str());
  gtk_window_set_default_size(w, kWidth, kHeight);
  gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
  setIcon(w);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  g_host->window = w;
  g_host->view = view;
  g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
    g_host->window = nullptr;
    g_host->view = nullptr;
  }), nullptr);
  gtk_widget_show_all(win);
  webkit_web_view_load_uri(view, str(kStartUrl).c_str());
  gtk_window_present(w);
}

int onCommandLine(GApplication* app, GApplicationCommandLine* cmdline, gpointer) {
  if (!g_host->window) {
    createWindow(GTK_APPLICATION(app));
    return 0;
  }
  // A later launch was handed over to this one.
  gint argc = 0;
  gchar** argv = g_application_command_line_get_arguments(cmdline, &argc);
  std::vector<std::string> args(argv, argv + argc);
  g_strfreev(argv);
  const gchar* cwd = g_application_command_line_get_cwd(cmdline);
  focus_existing_window_shim(GTK_APPLICATION(app), std::move(args), cwd ? cwd : "");
  return 0;
}

}  // namespace

AppContext build_app_context(const std::string& invokeKey) {
  AppContext ctx;
  ctx.invokeKey = invokeKey;
  std::string script(bridgeScriptSource());
  const std::string placeholder = "@PLANKORA_INVOKE_KEY@";
  auto at = script.find(placeholder);
  if (at == std::string::npos) throw std::runtime_error("bridge script has no key placeholder");
  script.replace(at, placeholder.size(), invokeKey);
  ctx.bridgeScript = std::move(script);
  ctx.dataDir = std::string(g_get_user_data_dir()) + "/" + str(kIdentifier);
  ctx.cacheDir = std::string(g_get_user_cache_dir()) + "/" + str(kIdentifier);
  return ctx;
}

void focus_existing_window(GtkApplication*, const std::vector<std::string>&, const std::string&) {
  if (g_host->test) std::fprintf(stderr, "plankora: focus_existing_window\n");
  GtkWindow* w = g_host->window;
  if (!w || !g_host->view || gtk_bin_get_child(GTK_BIN(w)) != GTK_WIDGET(g_host->view)) return;
  gtk_window_deiconify(w);
  gtk_widget_show(GTK_WIDGET(w));
  gtk_window_present(w);
}

void focus_existing_window_shim(GtkApplication* app, std::vector<std::string> args, std::string cwd) {
  focus_existing_window(app, args, cwd);
}

int runApplication(AppContext ctx, int argc, char** argv) {
  Host host{std::move(ctx), Bridge(""), nullptr, nullptr, nullptr, false, {}};
  host.bridge = Bridge(host.ctx.invokeKey);
  if (const char* ts = std::getenv("PLANKORA_TEST_SCRIPT"); ts && *ts) {
    std::ifstream in(ts, std::ios::binary);
    host.testScript.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    host.test = true;
  }
  g_host = &host;
  GtkApplication* app = gtk_application_new(str(kIdentifier).c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  host.app = app;
  g_signal_connect(app, "command-line", G_CALLBACK(onCommandLine), nullptr);
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  g_host = nullptr;
  return status;
}

}  // namespace plankora::host
