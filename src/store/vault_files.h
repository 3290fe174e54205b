#pragma once
// File-side helpers of the vault's single-item exports: safe and unique file names, picture data
// URLs, and the standalone page a note is exported as.
#include <string>
#include <string_view>

#include "common/expected.h"

namespace store {

// A base file name that every file system accepts: trimmed; runs of < > : " / \ | ? * and
// control characters become one "_"; blanks and dots trimmed from both ends; at most 80
// characters; "记事本" when nothing is left.
[[nodiscard]] std::string SafeFileName(std::string_view name);

// dir/base+ext when no such file exists, else the first free dir/base_N+ext for N = 2..9999,
// else dir/base_<Unix seconds>+ext. A missing leading "." of ext is added. base is first cut on a
// UTF-8 boundary so that each of these names with the temporary suffix of the write fits 255 bytes.
[[nodiscard]] std::string uniqueExportPath(const std::string& dir, std::string_view base, std::string_view ext);

struct DecodedImage {
  std::string mime;       // media type of a data URL ("image/png"); empty for bare Base64
  std::string extension;  // ".png", ".gif", ".webp" or ".jpg"
  std::string bytes;
};

// A picture given as a data URL or as bare Base64 (taken as JPEG). Errors: "没有可保存的图片"
// for a blank text or an empty picture, "图片数据无效" for a data URL without ",",
// "图片解码失败" when the payload is Base64 neither with nor without padding.
[[nodiscard]] pellmor::Expected<DecodedImage> decodeImageDataURL(std::string_view text);

// The standalone UTF-8 HTML page of a note: name (escaped) as title and heading, group and update
// time, the note's HTML as it is (minus the editor's code-block copy buttons), the remark, and a
// footer.
[[nodiscard]] std::string BuildNoteExportHTML(std::string_view name, std::string_view content, std::string_view group,
                                              std::string_view remark, std::string_view updatedAt);

}  // namespace store
