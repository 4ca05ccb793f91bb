#pragma once
// The host's whole configuration: there is no configuration file and no command line.
#include <string_view>

namespace plankora::host {

inline constexpr std::string_view kProductName = "Plankora";
inline constexpr std::string_view kExecutable = "plankora";
inline constexpr std::string_view kVersion = "1.2.13";
// Names the single-instance guard and the per-user data folder.
inline constexpr std::string_view kIdentifier = "app.plankora.desktop";
inline constexpr std::string_view kDescription = "محسّن قص الألواح";
inline constexpr std::string_view kAuthors = "Plankora";

inline constexpr std::string_view kWindowLabel = "main";
inline constexpr std::string_view kWindowTitle = "Plankora";
inline constexpr int kWidth = 1280, kHeight = 860;
inline constexpr int kMinWidth = 380, kMinHeight = 560;

// The page is served from the executable under this scheme.
inline constexpr std::string_view kScheme = "plankora";
inline constexpr std::string_view kStartUrl = "plankora://app/index.html";

}  // namespace plankora::host
