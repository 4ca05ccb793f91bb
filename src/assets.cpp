/*
 * Finds the page's embedded files, names their content type and inflates their brotli data. A
 * caller resolves a request path to a table entry, takes that entry's path to mimeTypeFor and
 * hands the entry to decompress.
 */
#include "assets.hpp"

#include <brotli/decode.h>

namespace plankora::host {

namespace {

const EmbeddedAsset* find(std::span<const EmbeddedAsset> table, std::string_view path) {
  for (const auto& a : table)
    if (a.path == path) return &a;
  return nullptr;
}

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

// Example: "/about/?x=1" loses "?x=1", then its slash, and the table is searched for "/about",
// "/about.html", "/about/index.html", then "/index.html". Null comes back only when the table has
// no "/index.html".
const EmbeddedAsset* resolveAsset(std::span<const EmbeddedAsset> table, std::string_view path) {
  std::string p(path);
  if (auto q = p.find_first_of("?#"); q != std::string::npos) p.resize(q);
  if (!p.empty() && p.back() == '/') p.pop_back();
  if (p.empty()) p = "/index.html";
  if (p.front() != '/') p.insert(p.begin(), '/');
  if (auto a = find(table, p)) return a;
  if (auto a = find(table, p + ".html")) return a;
  if (auto a = find(table, p + "/index.html")) return a;
  return find(table, "/index.html");
}

std::string_view mimeTypeFor(std::string_view path) {
  struct Type { std::string_view ext, mime; };
  static constexpr Type kTypes[] = {
      {".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"},
      {".json", "application/json"}, {".webmanifest", "application/manifest+json"},
      {".png", "image/png"}, {".ico", "image/x-icon"}, {".svg", "image/svg+xml"},
      {".woff2", "font/woff2"}, {".txt", "text/plain"}};
  // The first matching ending wins; an unlisted ending is sent as octet-stream.
  for (const auto& t : kTypes)
    if (endsWith(path, t.ext)) return t.mime;
  return "application/octet-stream";
}

std::optional<std::string> decompress(const EmbeddedAsset& asset) {
  // The buffer is sized from rawSize. Output that would not fit makes the decoder fail, and output
  // that comes out shorter is refused, so a returned string always holds exactly rawSize bytes.
  std::string out(asset.rawSize, '\0');
  std::size_t outSize = out.size();
  auto rc = BrotliDecoderDecompress(asset.size, asset.data, &outSize,
                                    reinterpret_cast<std::uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || outSize != asset.rawSize) return std::nullopt;
  return out;
}

}  // namespace plankora::host
