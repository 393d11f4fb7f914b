#include "engine/flip.h"

#include <algorithm>

#include "core/paths.h"
#include "engine/encoder.h"
#include "engine/transition.h"

namespace plenko {
namespace {

// The counts of one page-flip video, fixed before the first page.
struct flipPlan {
  double hold = 0;
  int64_t perPage = 0;
  double endHold = 0;
  int64_t endFrames = 0;
  int64_t transition = 0;
  int64_t still = 0;
};

flipPlan planFlip(const GenParams& p, int64_t fps) {
  flipPlan f;
  f.hold = std::max(p.StaySeconds, 0.1);
  f.perPage = std::max<int64_t>(roundCount(f.hold * static_cast<double>(fps)), 1);
  f.endHold = std::max(p.EndStaySeconds, 0.1);
  f.endFrames = std::max<int64_t>(roundCount(f.endHold * static_cast<double>(fps)), 1);
  if (isTransitionName(p.Transition) && p.TransitionSeconds > 0) {
    int64_t wanted = std::max<int64_t>(roundCount(p.TransitionSeconds * static_cast<double>(fps)), 1);
    f.transition = std::min(wanted, f.perPage / 2);
  }
  f.still = f.perPage - f.transition;
  return f;
}

// What the page callback carries from one page to the next.
class flipStream {
 public:
  flipStream(const GenParams& p, const genContext& ctx, const flipPlan& plan, std::string video, std::string errLog,
             int64_t fps)
      : p_(p), ctx_(ctx), plan_(plan), video_(std::move(video)), errLog_(std::move(errLog)), fps_(fps) {}

  Result<void> page(int i, int n, picture&& pic) {
    if (ctx_.cancelled()) return fail("已取消");
    if (!enc_) return firstPage(i, n, pic);
    ctx_.report(static_cast<uint64_t>(i), static_cast<uint64_t>(n), strf("渲染第 %d 页", i + 1));
    rgbBytes next = fitPicture(pic, w_, h_);
    if (auto r = sent(leave(next)); !r) return r;
    prev_ = std::move(next);
    return {};
  }

  // After the last page: its frames, then the end picture's.
  Result<void> tail(const std::optional<picture>& endImage) {
    if (!endImage) return sent(enc_->writeRepeat(prev_, plan_.perPage));
    ctx_.logf("[结尾] 追加结尾图片，停留 %gs（%d 帧）", plan_.endHold, plan_.endFrames);
    rgbBytes end = fitPicture(*endImage, w_, h_);
    if (auto r = sent(leave(end)); !r) return r;
    return sent(enc_->writeRepeat(end, plan_.endFrames));
  }

  std::optional<rawWriter>& encoder() { return enc_; }

 private:
  Result<void> firstPage(int i, int n, const picture& pic) {
    w_ = static_cast<int>(evenSide(pic.width));
    h_ = static_cast<int>(evenSide(pic.height));
    ctx_.logf("[翻页模式] 目标尺寸: %dx%d", w_, h_);
    auto enc = newRawWriter(ctx_.ff.Ffmpeg, video_, w_, h_, fps_, errLog_, ctx_.cancel);
    if (!enc) return fail(enc.error());
    enc_ = std::move(*enc);
    prev_ = fitPicture(pic, w_, h_);
    ctx_.report(static_cast<uint64_t>(i), static_cast<uint64_t>(n), strf("渲染第 %d 页", i + 1));
    return {};
  }

  // A write that failed because the encoder went away (it exited, was killed, or refused the
  // frames): the reason is in its error log, shown once the encoder is gone.
  Result<void> sent(Result<void> r) {
    if (!r && !enc_->cancelled()) {
      enc_->kill();
      dumpFFLog(ctx_, errLog_);
    }
    return r;
  }

  // The held frames of the previous page and the transition from it into `next`.
  Result<void> leave(const rgbBytes& next) {
    if (auto r = enc_->writeRepeat(prev_, plan_.still); !r) return r;
    for (int64_t k = 1; k <= plan_.transition; ++k) {
      double t = static_cast<double>(k) / static_cast<double>(plan_.transition + 1);
      makeTransitionInto(blend_, prev_, next, w_, h_, t, p_.Transition);
      if (auto r = enc_->write(blend_); !r) return r;
    }
    return {};
  }

  const GenParams& p_;
  const genContext& ctx_;
  const flipPlan& plan_;
  std::string video_, errLog_;
  int64_t fps_;
  std::optional<rawWriter> enc_;
  int w_ = 0, h_ = 0;
  rgbBytes prev_, blend_;
};

}  // namespace

Result<baseVideo> buildFlip(const GenParams& p, const genContext& ctx, const std::string& tempDir,
                            const std::optional<picture>& endImage, int64_t fps) {
  // The first page fixes the frame: one the encoder cannot take is refused before any rendering.
  // A document that cannot be sized here fails in the rendering with its own message.
  if (auto first = pagePixelSizes(p.PDFPath, p.DPI, p.PageCount, 1); first && !first->empty()) {
    if (auto ok = checkFrameSize(evenSide(first->front().W), evenSide(first->front().H)); !ok) return fail(ok.error());
  }
  auto source = [&](const pageCallback& onPage) { return renderPagesEach(p.PDFPath, p.DPI, p.PageCount, onPage); };
  return buildFlipFrom(source, p, ctx, tempDir, endImage, fps);
}

Result<baseVideo> buildFlipFrom(const pageSource& pages, const GenParams& p, const genContext& ctx,
                                const std::string& tempDir, const std::optional<picture>& endImage, int64_t fps) {
  const flipPlan plan = planFlip(p, fps);
  ctx.logf("[翻页模式] FPS=%d，每页停留 %gs（%d 帧/页）", fps, plan.hold, plan.perPage);
  if (plan.transition == 0) {
    ctx.logf("[翻页模式] 未启用过渡效果");
  } else {
    ctx.logf("[翻页模式] 过渡效果 %s %.2fs（每页 %d 帧静止 + %d 帧过渡）", p.Transition, p.TransitionSeconds,
             plan.still, plan.transition);
  }
  ctx.logf("[翻页模式] 帧数据经内存管道直送 FFmpeg，不生成任何中间图片");

  const std::string video = joinPath(tempDir, "video_no_audio.mp4");
  flipStream stream(p, ctx, plan, video, joinPath(tempDir, "ffmpeg_err.log"), fps);
  auto& enc = stream.encoder();
  auto rendered = pages([&](int i, int n, picture&& pic) { return stream.page(i, n, std::move(pic)); });
  if (!rendered) {
    if (enc) enc->kill();
    return fail(rendered.error());
  }
  if (!enc) return fail("未能渲染出任何页面");
  if (auto r = stream.tail(endImage); !r) {
    enc->kill();
    return fail(r.error());
  }

  const uint64_t frames = enc->frames();
  const double seconds = static_cast<double>(frames) / static_cast<double>(fps);
  auto done = enc->finish();
  if (!done) {
    if (done.error().kind != ErrorKind::ExitStatus) return fail(done.error());
    ctx.logf("[翻页模式] FFmpeg 编码失败");
    dumpFFLog(ctx, joinPath(tempDir, "ffmpeg_err.log"));
    return fail("翻页视频编码失败");
  }
  ctx.logf("[翻页模式] 完成：共 %d 帧 / %.3fs", frames, seconds);
  return baseVideo{video, seconds};
}

}  // namespace plenko
