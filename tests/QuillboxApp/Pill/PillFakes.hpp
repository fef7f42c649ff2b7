/*
 * Replaces time, the panel and the skin with objects a test can steer and read. Delayed jobs wait
 * in a map ordered by due time until advance() reaches them, and frame() hands the current time to
 * whatever callback startFrames() stored. The panel and the skin keep public fields that serve
 * both ways: a test reads them as results, or fills them beforehand as the answers the getters
 * give. An exit's completion is stored instead of being run, so the test decides when the fade has
 * ended.
 */
#pragma once

// Stand-ins for the controller's tests: a manual clock with delayed jobs and
// a display link driven by hand, a panel that records what was asked of it,
// and a skin that records its calls.

#include <map>
#include <string>
#include <vector>

#include "QuillboxApp/Pill/PillController.hpp"

namespace quillbox::testing {

class ManualPillTiming final : public PillTiming {
public:
    double time = 1000;

    double now() const override { return time; }
    // The key is an absolute time taken from the clock at the call, so a job scheduled by another
    // job counts from the moment that one runs. Equal keys keep their insertion order, so jobs due
    // together run first come, first served.
    void after(double seconds, std::function<void()> job) override { jobs.emplace(time + seconds, std::move(job)); }
    void startFrames(std::function<void(double)> t) override { tick = std::move(t); }
    void stopFrames() override { tick = nullptr; }
    bool framesRunning() const override { return static_cast<bool>(tick); }

    // Moves time on, running the delayed jobs that fall due in order.
    void advance(double seconds) {
        const double until = time + seconds;
        // The map is read afresh on each pass, so a job added by a running job still runs in this
        // call if it falls due in time. The 1e-9 absorbs rounding when many small steps add up to
        // a delay.
        while (!jobs.empty() && jobs.begin()->first <= until + 1e-9) {
            // Taken out of the map before it runs, so the job may add or clear jobs without
            // destroying the function being executed.
            auto node = jobs.extract(jobs.begin());
            // Jobs see their own due time as now, but an overdue job must not turn the clock back.
            time = std::max(time, node.key());
            node.mapped()();
        }
        time = until;
    }
    // One display-link frame at the current time.
    bool frame() {
        if (!tick) return false;
        // Runs a copy, because the callback may call stopFrames(), which would otherwise destroy
        // it in mid-call.
        auto t = tick;
        t(time);
        return true;
    }

    std::multimap<double, std::function<void()>> jobs;
    std::function<void(double)> tick;
};

class FakePanel final : public PillPanelSurface {
public:
    PillRect frameValue;
    bool visible = false;
    bool ignores = true;
    std::vector<PillRect> region;
    int ordersFront = 0, ordersOut = 0;
    // Borrowed: the panel resizes it along with the frame but never deletes it.
    QWidget* content = nullptr;

    PillRect frame() const override { return frameValue; }
    void setFrame(const PillRect& f) override {
        frameValue = f;
        if (content != nullptr) content->resize(static_cast<int>(f.width), static_cast<int>(f.height));
    }
    void setContentSize(PillExtent size) override { setFrame({frameValue.x, frameValue.y, size.width, size.height}); }
    void orderFront() override {
        visible = true;
        ++ordersFront;
    }
    void orderOut() override {
        visible = false;
        ++ordersOut;
    }
    bool isVisible() const override { return visible; }
    bool ignoresMouseEvents() const override { return ignores; }
    void setIgnoresMouseEvents(bool ignore, const std::vector<PillRect>& r) override {
        ignores = ignore;
        // The region counts only while the panel takes the mouse, so ignoring events clears it and
        // no old region is left to read.
        region = ignore ? std::vector<PillRect>{} : r;
    }
    void setContent(QWidget* c) override { content = c; }
    std::uint64_t windowNumber() const override { return 7; }
};

class RecordingSkin final : public PillSkinView {
public:
    std::vector<std::string> calls;
    int scrollDistance = 0;
    PillControlRects controls;
    bool hosts = false;
    std::optional<PillRect> hitRect, frameRect;
    // Holds the latest exit's completion; another disappear() replaces it without running it.
    std::function<void()> exitCompletion;
    std::vector<int> marquees;
    std::vector<double> elapsed;
    std::optional<PillControl> hovered, pressed;
    std::optional<CardReadout> shownReadout;
    double messageHeight = 0;
    // The fonts of the last apply().
    std::optional<Typography> typography;

    int messageScrollDistance() const override { return scrollDistance; }
    PillControlRects controlRects() const override { return controls; }
    PillExtent messageBlockSize() const override { return {0, messageHeight}; }
    void setRecording(bool locked) override { calls.push_back(locked ? "locked" : "hold"); }
    void showProcessing() override { calls.push_back("processing"); }
    void setMessage(const PillMessage& m, bool over) override {
        calls.push_back("message:" + m.headline + (over ? ":over" : ""));
    }
    void apply(const Typography& fonts) override { typography = fonts; }
    void setBars(const PillBars&) override {}
    void setProcessing(double) override {}
    void setElapsed(std::optional<double> s) override {
        if (s) elapsed.push_back(*s);
    }
    void setMarquee(int offset) override { marquees.push_back(offset); }
    void setHovered(std::optional<PillControl> c) override { hovered = c; }
    void setPressed(std::optional<PillControl> c) override { pressed = c; }
    void appear(bool) override { calls.push_back("appear"); }
    void disappear(bool, std::function<void()> completion) override {
        calls.push_back("disappear");
        exitCompletion = std::move(completion);
    }
    bool hostsCards() const override { return hosts; }
    std::optional<PillRect> cardHitRect() const override { return hitRect; }
    std::optional<PillRect> cardFrame() const override { return frameRect; }
    void attachCard(const CardReadout& r, bool showReadout, double, double) override {
        // An attach without a readout leaves shownReadout as it was.
        calls.push_back(showReadout ? "attach:readout" : "attach");
        if (showReadout) shownReadout = r;
    }
    void showCardReadout(const CardReadout& r) override {
        calls.push_back("readout");
        shownReadout = r;
    }
    void detachCard() override { calls.push_back("detach"); }
};

}  // namespace quillbox::testing
