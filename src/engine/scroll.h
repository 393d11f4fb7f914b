#pragma once
// The scroll timeline: every page brought to one width and stacked into one tall picture, which
// a viewport the height of the first page slides down at a constant speed, optionally followed
// by the end picture held still.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "engine/frame.h"
#include "engine/pdf.h"
#include "engine/request.h"
#include "engine/timeline.h"

namespace plenko {

// Builds "video_no_audio.mp4" in the job temp folder from the request's PDF. `fps` is at least 1.
// Pages whose frame or memory this machine cannot take are refused before any page is rendered
// (checkScrollPages, with the context's free-memory figure and this program's processors).
// Errors: checkScrollPages's, the page source's, "已取消", "未能渲染出任何页面", the encoder's,
// "滚动视频编码失败". A write that fails because the encoder went away logs the tail of its error log.
Result<baseVideo> buildScroll(const GenParams& p, const genContext& ctx, const std::string& tempDir,
                              const std::optional<picture>& endImage, int64_t fps);

// Whether a scroll job over pages of these pixel sizes can be made: its frame (the stitched width
// by the first strip's height) must suit the encoder (checkFrameSize), and every page, the largest
// resampled strip, the stitched picture, the rendering of the largest page, the program's own base
// and the encoder for that frame on `processors` processors must fit in `available` bytes at once
// (none: not known, not checked).
// No pages: nothing to refuse.
Result<void> checkScrollPages(const std::vector<pixelSize>& pages, std::optional<uint64_t> available,
                              int64_t processors);

// All pages in memory, in order (renderPages, or made-up pages in tests).
using pageListSource = std::function<Result<std::vector<pageImage>>(const renderProgressFn& progress)>;

// The same timeline over any page list.
Result<baseVideo> buildScrollFrom(const pageListSource& pages, const GenParams& p, const genContext& ctx,
                                  const std::string& tempDir, const std::optional<picture>& endImage, int64_t fps);

}  // namespace plenko
