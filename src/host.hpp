#pragma once
// The GTK and WebKitGTK layer of the desktop host.
#include <string>
#include <vector>

#include <gtk/gtk.h>

namespace plankora::host {

// What start-up builds once from the built-in configuration.
struct AppContext {
  std::string invokeKey;
  std::string bridgeScript;  // the start script of the page's world
  std::string worldScript;   // the start script of the bridge's world, with the key in place
  std::string dataDir;       // the web view's data, local storage included
  std::string cacheDir;
};

AppContext build_app_context(const std::string& invokeKey);

// Runs the application; returns the process exit status.
int runApplication(AppContext ctx, int argc, char** argv);

// A second launch was handed over: bring the window "main" to the front.
void focus_existing_window(GtkApplication* app, const std::vector<std::string>& args, const std::string& cwd);
void focus_existing_window_shim(GtkApplication* app, std::vector<std::string> args, std::string cwd);

}  // namespace plankora::host
