// GTK and WebKitGTK calls only; the bridge's rules live in bridge.cpp.
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "assets.hpp"
#include "bridge.hpp"
#include "config.hpp"
#include "host.hpp"

namespace plankora::host {

namespace {

#ifdef PLANKORA_TEST_BUILD
// The value is fixed at compile time. Code guarded by it compiles in both builds, unlike the
// #ifdef blocks, which exist only in the test build.
constexpr bool kTestBuild = true;
#else
constexpr bool kTestBuild = false;
#endif

// Holds everything the GTK callbacks share, reached through g_host; it lives on runApplication's
// stack for the whole run. The worker thread touches only bridge, whose parse and grantedPath lock
// inside Bridge; every other field is used on the main loop.
struct Host {
  Host(AppContext c, const std::set<std::string>& extra) : ctx(std::move(c)), bridge(ctx.invokeKey, extra) {}
  AppContext ctx;
  Bridge bridge;
  GtkApplication* app = nullptr;
  // Set by createWindow and cleared by the window's destroy handler, so null means there is no
  // window now.
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  GThreadPool* work = nullptr;  // parses requests and writes files, in arrival order
  bool saveOpen = false;        // one Save dialog at a time (the bridge's or a download's)
  // Counts the message dialogs showing now, capped at kMaxMessagesOpen.
  int messagesOpen = 0;
  // Test build only: PLANKORA_TEST_SCRIPT given (console to stdout, hand-offs logged), the
  // script itself, PLANKORA_BENCH given (start-up times on stdout), the main loop's longest gap.
  bool test = false;
  std::string testScript;
  bool bench = false;
  // All in monotonic microseconds: lastTick is the 5 ms timer's last run, and maxGap and maxWork
  // are the largest values since test.stall last reset them.
  gint64 lastTick = 0, maxGap = 0, maxWork = 0;
};

constexpr int kMaxMessagesOpen = 8;
// The message handler lives in this separate script world; page script runs in the default world
// and cannot post to it.
constexpr const char* kBridgeWorld = "plankora-bridge";

// Non-null only inside runApplication, while its host exists.
Host* g_host = nullptr;

// Copies a string_view into a std::string so c_str() gives the C APIs a terminated string.
std::string str(std::string_view v) { return std::string(v); }

// ---- page assets -------------------------------------------------------------------------

void serveAsset(WebKitURISchemeRequest* request, gpointer) {
  // WebKit may give no path; an empty one resolves to index.html, like "/".
  const char* path = webkit_uri_scheme_request_get_path(request);
  const EmbeddedAsset* asset = resolveAsset(embeddedAssets(), path ? path : "");
  // A damaged asset is handled like a missing one: both end in a not-found error for the request.
  std::optional<std::string> body = asset ? decompress(*asset) : std::nullopt;
  if (!body) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not available");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  gsize size = body->size();
  // g_bytes_new copies the data, so body may go out of scope afterwards.
  GBytes* bytes = g_bytes_new(body->data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The content length is the decompressed size. The type comes from the resolved asset's path, so
  // a fallback to index.html is served as text/html.
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), str(mimeTypeFor(asset->path)).c_str());
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// ---- bridge replies --------------------------------------------------------------------

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
};

// Takes a reference on the reply and on the JS context so both outlive the signal handler. Each
// PendingReply must reach sendReply exactly once, which drops those references and frees it.
PendingReply* keepReply(WebKitScriptMessageReply* reply, JSCValue* value) {
  auto* p = new PendingReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
  return p;
}

// Replies always go back from the main loop.
void sendReply(PendingReply* p, const std::string& json) {
  // The JSON reply reaches the page as a JS string made in the context the message came from.
  JSCValue* v = jsc_value_new_string(p->js, json.c_str());
  webkit_script_message_reply_return_value(p->reply, v);
  g_object_unref(v);
  webkit_script_message_reply_unref(p->reply);
  g_object_unref(p->js);
  delete p;
}

void saveDialog(const nlohmann::json& args, PendingReply* pending) {
  // Downloads share this flag, so only one chooser is open at a time; a second request is answered
  // busy at once rather than queued.
  if (g_host->saveOpen) {
    sendReply(pending, Bridge::errorReply("busy", "a Save dialog is open already"));
    return;
  }
  // The flag is cleared in the response handler, whatever the user chose.
  g_host->saveOpen = true;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      "Save", g_host->window, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  // The arguments passed Bridge::argumentError: every member has its kind.
  if (auto d = args.find("defaultPath"); d != args.end()) {
    // A proposed name only: whatever folders it names are not followed.
    gchar* base = g_path_get_basename(d->get_ref<const std::string&>().c_str());
    gtk_file_chooser_set_current_name(fc, base);
    g_free(base);
  }
  if (auto f = args.find("filters"); f != args.end()) {
    for (const auto& entry : *f) {
      GtkFileFilter* filter = gtk_file_filter_new();
      // at() cannot throw here, because filters() required both members.
      gtk_file_filter_set_name(filter, entry.at("name").get_ref<const std::string&>().c_str());
      for (const auto& ext : entry.at("extensions"))
        gtk_file_filter_add_pattern(filter, ("*." + ext.get<std::string>()).c_str());
      gtk_file_chooser_add_filter(fc, filter);
    }
  }
  // The unary + turns the capture-less lambda into a plain function pointer for G_CALLBACK;
  // pending travels as the user data.
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dlg, gint response, gpointer data) {
    auto* p = static_cast<PendingReply*>(data);
    // Cancelling, or getting no filename, answers ok with null, so the page tells a cancellation
    // from an error by the value.
    nlohmann::json result = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
      if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dlg))) {
        // The page gets the path as text; a path that is not UTF-8 is kept by the host.
        gchar* shown = g_filename_display_name(file);
        // The page receives the shown text, and runJob later maps that text back to these bytes
        // through grantedPath.
        result = g_host->bridge.grantSavePath(file, std::string(shown));
        g_free(shown);
        g_free(file);
      }
    }
    g_host->saveOpen = false;
    sendReply(p, Bridge::okReply(result));
    // Drops the reference from gtk_file_chooser_native_new; the chooser is not used after this.
    g_object_unref(dlg);
  }), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void messageDialog(const std::string& text, bool confirm, PendingReply* pending) {
  // pending is null for an alert, which was answered already. Over the limit such a message is
  // dropped without being shown.
  if (g_host->messagesOpen >= kMaxMessagesOpen) {
    if (pending) sendReply(pending, Bridge::errorReply("busy", "too many messages are open"));
    return;
  }
  ++g_host->messagesOpen;
  // The "%s" format keeps the page's text from being read as a format string.
  GtkWidget* dlg = gtk_message_dialog_new(g_host->window, GTK_DIALOG_DESTROY_WITH_PARENT,
                                          confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                          confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dlg), str(kProductName).c_str());
  g_signal_connect(dlg, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
    --g_host->messagesOpen;
    // Only a confirm carries pending. OK reads as "Ok"; every other response, closing the window
    // included, reads as "Cancel".
    if (data) sendReply(static_cast<PendingReply*>(data), Bridge::okReply(response == GTK_RESPONSE_OK ? "Ok" : "Cancel"));
    gtk_widget_destroy(GTK_WIDGET(d));
  }), pending);
  gtk_widget_show(dlg);
}

// Runs on the main loop and answers at once. The schema has length-checked the address; here it is
// checked for https and control characters before the desktop opens it.
std::string openUrl(const nlohmann::json& args) {
  const std::string& url = args.at("url").get_ref<const std::string&>();
  if (!Bridge::linkAllowed(url)) return Bridge::errorReply("refused", "only https addresses are opened");
  GError* err = nullptr;
  if (!gtk_show_uri_on_window(g_host->window, url.c_str(), GDK_CURRENT_TIME, &err)) {
    std::string msg = err ? err->message : "unknown error";
    if (err) g_error_free(err);
    return Bridge::errorReply("error", msg);
  }
  return Bridge::okReply(nullptr);
}

// A screened request on its way through the worker and back to the main loop.
struct Job {
  // The full message text copied from JS; runJob empties it once parsed so the memory is freed
  // early.
  std::string message;
  std::string cmd;
  // The job owns this until a handler takes it to reply.
  PendingReply* pending;
  CheckedRequest req;  // set by the worker
  // Non-empty means finishJob only delivers it; empty means the checked command still has to run
  // on the main loop.
  std::string reply;   // set by the worker when it answered by itself
};

// Test build: the longest time the bridge itself held the main loop (in a handler).
struct WorkTimer {
  // Set when the timer is built at the top of a handler; the destructor records the elapsed
  // microseconds when the handler returns.
  gint64 t0 = g_get_monotonic_time();
  ~WorkTimer() {
    if (kTestBuild && g_host) g_host->maxWork = std::max(g_host->maxWork, g_get_monotonic_time() - t0);
  }
};

// On the main loop: the worker's answer goes back, or the checked command runs.
gboolean finishJob(gpointer data) {
  WorkTimer timer;
  // Takes ownership of the Job from runJob, so it is deleted on return whichever branch runs.
  std::unique_ptr<Job> job(static_cast<Job*>(data));
  if (!job->reply.empty()) {
    sendReply(job->pending, job->reply);
    return G_SOURCE_REMOVE;
  }
  const CheckedRequest& req = job->req;
  // Commands that need GTK run here on the main loop. fs.writeTextFile never reaches this chain,
  // because runJob always sets a reply for it.
  if (req.cmd == "dialog.save") {
    saveDialog(req.args, job->pending);
  } else if (req.cmd == "dialog.message") {
    messageDialog(req.args.at("message").get_ref<const std::string&>(), false, nullptr);
    sendReply(job->pending, Bridge::okReply(nullptr));  // alert does not wait for the user
  } else if (req.cmd == "dialog.confirm") {
    messageDialog(req.args.at("message").get_ref<const std::string&>(), true, job->pending);
  } else if (req.cmd == "opener.openUrl") {
    sendReply(job->pending, openUrl(req.args));
  } else if (kTestBuild && req.cmd == "test.stall") {
    // Since the last ask, in milliseconds: the main loop's longest gap (WebKit's own work and
    // the machine's load count), and the longest time the bridge's handlers held it.
    nlohmann::json v = {{"gap", g_host->maxGap / 1000.0}, {"work", g_host->maxWork / 1000.0}};
    g_host->maxGap = g_host->maxWork = 0;
    sendReply(job->pending, Bridge::okReply(v));
  } else if (kTestBuild && req.cmd == "test.saveOpen") {
    sendReply(job->pending, Bridge::okReply(g_host->saveOpen));
  } else {
    // Reached by a granted command that has no handler in this chain.
    sendReply(job->pending, Bridge::errorReply("refused", "command not allowed: " + req.cmd));
  }
  return G_SOURCE_REMOVE;
}

PartedWrites g_parts;  // the worker thread's own

// The reply to a write of `text` in `encoding` to a path the Save dialog gave.
std::string writeChosen(const std::string& path, const std::string& shown, const std::string& text,
                        const std::string& encoding) {
  // Encoding runs only on the whole text, after the last part. When it fails, nothing is written.
  std::optional<std::string> bytes = encodeFileText(text, encoding);
  if (!bytes) return Bridge::errorReply("bad-request", "the text holds a character " + encoding + " lacks");
  WriteResult w = writeFileReplacing(path, *bytes);
  // The shown text, not the raw bytes, goes into the error, so the reply stays readable text.
  return w.ok ? Bridge::okReply(nullptr) : Bridge::errorReply("error", w.error + " (" + shown + ")");
}

// On the worker thread: parsing, the argument checks and the file writing.
void runJob(gpointer data, gpointer) {
  auto* job = static_cast<Job*>(data);
  // Parsing runs on the worker, so a large message's JSON work stays off the main loop;
  // Bridge::parse needs no locking from the caller.
  job->req = g_host->bridge.parse(job->message, job->cmd);
  // Swapping with an empty string releases the buffer itself, not just its contents.
  std::string().swap(job->message);
  if (!job->req.ok) {
    job->reply = job->req.reply;
  } else if (job->req.cmd == "fs.writeTextFile") {
    // The schema has checked these members, so at() and get_ref match their kinds.
    const std::string& shown = job->req.args.at("path").get_ref<const std::string&>();
    std::string& text = job->req.args.at("text").get_ref<std::string&>();
    // The page names the path by its shown text. Only a text recorded by a Save dialog in this run
    // maps to bytes.
    std::optional<std::string> path = g_host->bridge.grantedPath(shown);
    auto part = job->req.args.find("part");
    auto enc = job->req.args.find("encoding");
    const std::string encoding = enc == job->req.args.end() ? std::string() : enc->get<std::string>();
    if (!path) {
      job->reply = Bridge::errorReply("refused", "writing is allowed only to a path chosen in the Save dialog");
    } else if (part != job->req.args.end() && (*part)[1].get<std::size_t>() > 1) {
      // g_parts is used on this worker thread only, which PartedWrites requires; parts are
      // gathered under the path bytes.
      PartedWrites::Step step = g_parts.add(*path, text, (*part)[0].get<std::size_t>(), (*part)[1].get<std::size_t>());
      if (!step.error.empty()) {
        job->reply = Bridge::errorReply("bad-request", step.error);
      } else if (!step.complete) {
        job->reply = Bridge::okReply(nullptr);
      } else {
        job->reply = writeChosen(*path, shown, step.text, encoding);
      }
    } else {
      job->reply = writeChosen(*path, shown, text, encoding);
    }
    // Drops the arguments, the text among them, before the job waits in the main loop's queue.
    job->req.args = nullptr;
  }
  // Every job returns to the main loop, where finishJob either delivers the reply or runs the
  // command.
  g_idle_add_full(G_PRIORITY_DEFAULT, finishJob, job, nullptr);
}

// The UI process's own JavaScript reads a message's length and first characters, so that
// neither a huge message nor one without the key is ever copied or parsed.
struct Probe {
  // The context the two function values below were compiled in.
  JSCContext* js = nullptr;
  JSCValue* length = nullptr;
  JSCValue* head = nullptr;
};
Probe g_probe;

bool probe(JSCValue* value, std::size_t& length, std::string& head) {
  JSCContext* js = jsc_value_get_context(value);
  // JS values belong to one context, so a message from another context gets newly compiled
  // functions and the old references are dropped.
  if (g_probe.js != js) {
    if (g_probe.js) {
      g_object_unref(g_probe.length);
      g_object_unref(g_probe.head);
      g_object_unref(g_probe.js);
    }
    g_probe.js = JSC_CONTEXT(g_object_ref(js));
    // Compiled from source once per context; evaluate returns the function value itself, ready to
    // call with the message.
    g_probe.length = jsc_context_evaluate(js, "(function (s) { return s.length; })", -1);
    std::string code = "(function (s) { return s.slice(0, " + std::to_string(kHeadChars) + "); })";
    g_probe.head = jsc_context_evaluate(js, code.c_str(), -1);
  }
  JSCValue* n = jsc_value_function_call(g_probe.length, JSC_TYPE_VALUE, value, G_TYPE_NONE);
  JSCValue* h = jsc_value_function_call(g_probe.head, JSC_TYPE_VALUE, value, G_TYPE_NONE);
  // Either call can fail or return another type; the caller then answers bad-request.
  bool ok = n && h && jsc_value_is_number(n) && jsc_value_is_string(h);
  if (ok) {
    // The length arrives as a JS number (a double) and is truncated to size_t.
    length = static_cast<std::size_t>(jsc_value_to_double(n));
    gchar* t = jsc_value_to_string(h);
    // jsc_value_to_string may return null; the head is then empty, and screening refuses it.
    head = t ? t : "";
    g_free(t);
  }
  if (n) g_object_unref(n);
  if (h) g_object_unref(h);
  return ok;
}

// Declared first so that onMessage can wrap it in a WorkTimer that also covers its early returns.
gboolean onMessageImpl(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer);
gboolean onMessage(WebKitUserContentManager* m, JSCValue* value, WebKitScriptMessageReply* reply, gpointer d) {
  WorkTimer timer;
  return onMessageImpl(m, value, reply, d);
}
gboolean onMessageImpl(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  // The reply is kept before any check, so every path below answers through sendReply.
  PendingReply* pending = keepReply(reply, value);
  if (!jsc_value_is_string(value)) {
    sendReply(pending, Bridge::errorReply("bad-request", "request must be JSON text"));
    return TRUE;
  }
  std::size_t length = 0;
  std::string head;
  if (!probe(value, length, head)) {
    sendReply(pending, Bridge::errorReply("bad-request", "request must be JSON text"));
    return TRUE;
  }
  // The length in UTF-16 units is at most the size in bytes: a message over the limit is surely too large.
  Screened s = g_host->bridge.screen(head, length);
  if (!s.ok) {
    sendReply(pending, s.reply);
    return TRUE;
  }
  // Only a screened message is copied out in full.
  gchar* raw = jsc_value_to_string(value);
  auto* job = new Job{raw ? raw : "", std::move(s.cmd), pending, {}, {}};
  g_free(raw);
  // The single worker takes jobs in the order pushed; the handler returns at once with the reply
  // still pending.
  g_thread_pool_push(g_host->work, job, nullptr);
  // TRUE marks the message as handled; the answer travels later through the kept reply.
  return TRUE;
}

// ---- downloads ---------------------------------------------------------------------------

// A download (an <a download> link, a file the page cannot show) is written only where the
// user chose in the host's Save dialog; cancelled when a Save dialog is open already.
gboolean decideDownload(WebKitDownload* download, gchar* suggested, gpointer) {
  if (g_host->test) std::printf("plankora: download asked for %s\n", suggested ? suggested : "");
  // The download is refused while another Save dialog is open, or when no window exists to parent
  // one.
  if (g_host->saveOpen || !g_host->window) {
    webkit_download_cancel(download);
    return TRUE;
  }
  g_host->saveOpen = true;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      "Save", g_host->window, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  // Only the base name of WebKit's suggestion is offered; a missing or empty one becomes
  // "download".
  gchar* base = g_path_get_basename(suggested && *suggested ? suggested : "download");
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), base);
  g_free(base);
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dlg, gint response, gpointer data) {
    auto* d = static_cast<WebKitDownload*>(data);
    // Cancelling, or getting no filename, cancels the download; a chosen file is turned into a
    // file URI for WebKit.
    gchar* file = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dlg)) : nullptr;
    gchar* uri = file ? g_filename_to_uri(file, nullptr, nullptr) : nullptr;
    if (uri) {
      // The dialog asked before replacing a file.
      webkit_download_set_allow_overwrite(d, TRUE);
      webkit_download_set_destination(d, uri);
    } else {
      webkit_download_cancel(d);
    }
    g_free(uri);
    g_free(file);
    g_host->saveOpen = false;
    // Releases the reference taken when the handler was connected.
    g_object_unref(d);
    g_object_unref(dlg);
  }), g_object_ref(download));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  // TRUE means the destination is decided here, later, by the dialog's response.
  return TRUE;
}

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  // Each download gets this handler; nothing is written until decideDownload sets a destination.
  g_signal_connect(download, "decide-destination", G_CALLBACK(decideDownload), nullptr);
  if (g_host->test) {
    g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer) {
      std::printf("plankora: download finished %s\n", webkit_download_get_destination(d) ? webkit_download_get_destination(d) : "(none)");
      std::fflush(stdout);
    }), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError* e, gpointer) {
      std::printf("plankora: download failed %s\n", e ? e->message : "");
      std::fflush(stdout);
    }), nullptr);
  }
}

// ---- window ------------------------------------------------------------------------------

gboolean decideNavigation(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // Other decision types keep WebKit's default handling.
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

// Set at the start of runApplication; the bench times count from it.
gint64 g_started = 0;

// Gives milliseconds since g_started, since g_get_monotonic_time counts microseconds.
double sinceStart() { return static_cast<double>(g_get_monotonic_time() - g_started) / 1000.0; }

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // Release builds do nothing here, because kTestBuild folds the rest away.
  if (!kTestBuild || event != WEBKIT_LOAD_FINISHED) return;
  if (g_host->bench) {
    // Drawn: the boot panel gone and two frames painted after it.
    std::printf("BENCH loaded %.0f\n", sinceStart());
    std::fflush(stdout);
    // Polls every 5 ms until the element bootPanel is gone, then waits two animation frames, so
    // the printed time follows real painting.
    const char* body =
        "await new Promise((done) => { const t = () => document.getElementById('bootPanel') ? setTimeout(t, 5)"
        " : requestAnimationFrame(() => requestAnimationFrame(done)); t(); }); return 1;";
    webkit_web_view_call_async_javascript_function(view, body, -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject*, GAsyncResult*, gpointer) {
          std::printf("BENCH drawn %.0f\n", sinceStart());
          std::fflush(stdout);
        }, nullptr);
  }
  // This runs after every finished load, so a reload runs the script again.
  if (g_host->test && !g_host->testScript.empty())
    webkit_web_view_evaluate_javascript(view, g_host->testScript.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void setIcon(GtkWindow* window) {
  const EmbeddedAsset* icon = resolveAsset(embeddedAssets(), "/icon-192.png");
  // resolveAsset falls back to index.html, so the path check confirms that the icon itself was
  // found.
  if (!icon || icon->path != "/icon-192.png") return;
  auto png = decompress(*icon);
  if (!png) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // Both write and close must succeed before the pixbuf is complete; the loader is unreffed either
  // way.
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, pb);
  }
  g_object_unref(loader);
}

void createWindow(GtkApplication* app) {
  // The web view's stored data and cache go under the per-user folders that build_app_context
  // named after kIdentifier.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", g_host->ctx.dataDir.c_str(), "base-cache-directory", g_host->ctx.cacheDir.c_str(), nullptr);
  WebKitMemoryPressureSettings* pressure = nullptr;
#ifdef PLANKORA_TEST_BUILD
  if (const char* t = std::getenv("PLANKORA_TRY"); t && std::strstr(t, "limit")) {
    pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, 100);
  }
#endif
  // With pressure null, the property list ends at that null, so the memory settings are passed
  // only when the test build made them.
  auto* web = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                              pressure ? "memory-pressure-settings" : nullptr, pressure, nullptr));
  if (pressure) webkit_memory_pressure_settings_free(pressure);
  // The context keeps its own reference to the data manager, so this one is dropped.
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(web, str(kScheme).c_str(), serveAsset, nullptr, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(sec, str(kScheme).c_str());
  g_signal_connect(web, "download-started", G_CALLBACK(onDownloadStarted), nullptr);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  // bridgeScript runs in the page's own world, at document start and in the top frame only.
  WebKitUserScript* script = webkit_user_script_new(
      g_host->ctx.bridgeScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  // The message handler exists only in the bridge's own world: page script cannot post to it.
  WebKitUserScript* world = webkit_user_script_new_for_world(
      g_host->ctx.worldScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, world);
  webkit_user_script_unref(world);
  // The "::plankora" detail matches the handler name registered on the next line; the signal is
  // connected before the registration.
  g_signal_connect(ucm, "script-message-with-reply-received::plankora", G_CALLBACK(onMessage), nullptr);
  // The handler is registered in kBridgeWorld only, so only worldScript, which carries the invoke
  // key, can post to it.
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "plankora", kBridgeWorld);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", ucm, nullptr));
  // The view now holds the web context and the content manager.
  g_object_unref(web);
  g_object_unref(ucm);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // Developer tools stay off in both builds.
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // The page is forms, tables and SVG: drawn without GL compositing it loses nothing, and the
  // web process needs about 130 MiB less (no GL context and its buffers) and draws sooner.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#ifdef PLANKORA_TEST_BUILD
  // For the memory bench: PLANKORA_TRY names WebKit settings to try, comma-separated.
  if (const char* t = std::getenv("PLANKORA_TRY")) {
    std::string v = std::string(",") + t + ",";
    auto has = [&](const char* k) { return v.find(std::string(",") + k + ",") != std::string::npos; };
    if (has("viewer")) webkit_web_context_set_cache_model(webkit_web_view_get_context(view), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (has("nopagecache")) webkit_settings_set_enable_page_cache(settings, FALSE);
    if (has("nogl")) webkit_settings_set_enable_webgl(settings, FALSE);
    if (has("noaudio")) webkit_settings_set_enable_webaudio(settings, FALSE);
    if (has("nomedia")) { webkit_settings_set_enable_media(settings, FALSE); webkit_settings_set_enable_mediasource(settings, FALSE); }
    if (has("noaccel")) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (has("no2daccel")) webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
  }
#endif
  // The page writes to the clipboard only when the user asks (a gesture); it never reads it.
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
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
  // The minimum size is set as a geometry hint; the default size above sets only the first size.
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
  setIcon(w);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  // Published once the view is in the window. The destroy handler below clears both, and the
  // dialog, download and focus code checks them.
  g_host->window = w;
  g_host->view = view;
  g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
    g_host->window = nullptr;
    g_host->view = nullptr;
  }), nullptr);
  if (g_host->bench)
    g_signal_connect(win, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
      std::printf("BENCH mapped %.0f\n", sinceStart());
      std::fflush(stdout);
      return FALSE;
    }), nullptr);
  // The window is shown before the load starts, so it appears while the page loads.
  gtk_widget_show_all(win);
  webkit_web_view_load_uri(view, str(kStartUrl).c_str());
  gtk_window_present(w);
}

int onCommandLine(GApplication* app, GApplicationCommandLine* cmdline, gpointer) {
  // No window means the first launch, or a launch after the window was closed; either way a new
  // window is built.
  if (!g_host->window) {
    createWindow(GTK_APPLICATION(app));
    return 0;
  }
  // A later launch was handed over to this one.
  gint argc = 0;
  // A later launch of the same application id arrives here in the running process; its arguments
  // and folder are passed on, though focusing ignores them.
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
  ctx.bridgeScript = std::string(bridgeScriptSource());
  std::string script(worldScriptSource());
  const std::string placeholder = "@PLANKORA_INVOKE_KEY@";
  auto at = script.find(placeholder);
  // A world script without the placeholder would carry no key, so start-up stops with an
  // exception.
  if (at == std::string::npos) throw std::runtime_error("bridge script has no key placeholder");
  // Only the first occurrence of the placeholder is replaced.
  script.replace(at, placeholder.size(), invokeKey);
  ctx.worldScript = std::move(script);
  // These sit under the XDG data and cache folders, for example
  // ~/.local/share/app.plankora.desktop when XDG_DATA_HOME is unset.
  ctx.dataDir = std::string(g_get_user_data_dir()) + "/" + str(kIdentifier);
  ctx.cacheDir = std::string(g_get_user_cache_dir()) + "/" + str(kIdentifier);
  return ctx;
}

void focus_existing_window(GtkApplication*, const std::vector<std::string>&, const std::string&) {
  if (g_host->test) std::fprintf(stderr, "plankora: focus_existing_window\n");
  GtkWindow* w = g_host->window;
  // Does nothing unless the window still exists and still holds the web view as its child.
  if (!w || !g_host->view || gtk_bin_get_child(GTK_BIN(w)) != GTK_WIDGET(g_host->view)) return;
  // Restores a minimized window before raising it.
  gtk_window_deiconify(w);
  gtk_widget_show(GTK_WIDGET(w));
  gtk_window_present(w);
}

void focus_existing_window_shim(GtkApplication* app, std::vector<std::string> args, std::string cwd) {
  // Takes its arguments by value so a caller can move temporaries in; it only forwards them.
  focus_existing_window(app, args, cwd);
}

int runApplication(AppContext ctx, int argc, char** argv) {
  // Set first, so the bench times include all of the start-up below.
  g_started = g_get_monotonic_time();
  std::set<std::string> extra;
  // The test commands pass screening only in the test build, and finishJob checks kTestBuild as
  // well.
  if (kTestBuild) extra = {"test.stall", "test.saveOpen"};
  Host host(std::move(ctx), extra);
#ifdef PLANKORA_TEST_BUILD
  {
    // The test doors: a script run inside the page, start-up times. Only the test build has them.
    if (const char* ts = std::getenv("PLANKORA_TEST_SCRIPT"); ts && *ts) {
      std::ifstream in(ts, std::ios::binary);
      host.testScript.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      host.test = true;
    }
    if (const char* b = std::getenv("PLANKORA_BENCH"); b && *b) host.bench = true;
    host.lastTick = g_get_monotonic_time();
    // Every 5 ms the loop records the time since the previous tick; a long gap means something
    // held the main loop.
    g_timeout_add(5, +[](gpointer) -> gboolean {
      gint64 now = g_get_monotonic_time();
      if (g_host) {
        g_host->maxGap = std::max(g_host->maxGap, now - g_host->lastTick);
        g_host->lastTick = now;
      }
      return G_SOURCE_CONTINUE;
    }, nullptr);
  }
#endif
  // One worker, not exclusive: jobs run one at a time in the order pushed, so a file's parts and
  // its writes keep their order.
  host.work = g_thread_pool_new(runJob, nullptr, 1, FALSE, nullptr);
  // Set before g_application_run, since every callback reaches the host through it.
  g_host = &host;
  // With HANDLES_COMMAND_LINE and a unique id, a second launch hands its command line to the
  // running instance, which then runs onCommandLine.
  GtkApplication* app = gtk_application_new(str(kIdentifier).c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  host.app = app;
  g_signal_connect(app, "command-line", G_CALLBACK(onCommandLine), nullptr);
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  // Writes under way finish; their replies are not delivered any more.
  g_thread_pool_free(host.work, FALSE, TRUE);
  // Cleared only after the pool has drained, since runJob reads g_host.
  g_host = nullptr;
  return status;
}

}  // namespace plankora::host
