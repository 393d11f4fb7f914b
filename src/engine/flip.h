#pragma once
// The page-flip timeline: every page held for the same number of frames, with an optional
// transition into the next page and an optional end picture, streamed page by page into the
// encoder.
#include <functional>
#include <optional>
#include <string>

#include "core/error.h"
#include "engine/frame.h"
#include "engine/pdf.h"
#include "engine/request.h"
#include "engine/timeline.h"

namespace plenko {

// Builds "video_no_audio.mp4" in the job temp folder from the request's PDF. `fps` is at least 1.
// A first page whose frame the encoder cannot take is refused before any page is rendered.
// Errors: checkFrameSize's, the page source's, "已取消", the encoder's, "未能渲染出任何页面",
// "翻页视频编码失败". A write that fails because the encoder went away logs the tail of its error log.
Result<baseVideo> buildFlip(const GenParams& p, const genContext& ctx, const std::string& tempDir,
                            const std::optional<picture>& endImage, int64_t fps);

// Hands each page, in order, to the callback and returns its first error (renderPagesEach, or
// made-up pages in tests).
using pageSource = std::function<Result<void>(const pageCallback& onPage)>;

// The same timeline over any page source.
Result<baseVideo> buildFlipFrom(const pageSource& pages, const GenParams& p, const genContext& ctx,
                                const std::string& tempDir, const std::optional<picture>& endImage, int64_t fps);

}  // namespace plenko
