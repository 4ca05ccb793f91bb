#pragma once
// The page's files, stored brotli-compressed inside the executable and served from there.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace plankora::host {

struct EmbeddedAsset {
  std::string_view path;  // from the site root, e.g. "/index.html"
  const unsigned char* data;
  std::size_t size;       // stored (compressed) bytes
  std::size_t rawSize;    // bytes after decompression
};

// The table generated at build time from dist/.
std::span<const EmbeddedAsset> embeddedAssets();
// The bridge's start script in the page's world (bridge.js), and the one in the bridge's own
// world (bridge-world.js), with the placeholder the key replaces.
std::string_view bridgeScriptSource();
std::string_view worldScriptSource();

// Resolves a request path: one trailing "/" removed, empty means index.html; then the path,
// the path + ".html", the path + "/index.html", else index.html.
const EmbeddedAsset* resolveAsset(std::span<const EmbeddedAsset> table, std::string_view path);

std::string_view mimeTypeFor(std::string_view path);

// Decompresses one asset; none when its data is damaged.
std::optional<std::string> decompress(const EmbeddedAsset& asset);

}  // namespace plankora::host
