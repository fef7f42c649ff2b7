#pragma once

// Two-way bindings: a control reads its caller's value through `get` and
// writes the user's choice back through `set`, one write per user action.

#include <functional>
#include <utility>

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "Support/Observable/Observable.hpp"

namespace quillbox {

template <class T>
struct Binding {
    std::function<T()> get;
    std::function<void(const T&)> set;

    // A binding over a model property: reads are tracked, so a control that
    // reads through it inside a TrackedRefresh follows the property's changes.
    static Binding to(Observable<T>& property) {
        return {[&property] { return property.get(); }, [&property](const T& value) { property.set(value); }};
    }
};

// Runs `refresh` now and again after each change of a model property it read,
// on the main queue, for as long as the widget lives.
class TrackedRefresh {
public:
    void start(QWidget& widget, std::function<void()> refresh) {
        widget_ = &widget;
        refresh_ = std::move(refresh);
        run();
    }
    void run() {
        if (!widget_ || !refresh_) return;
        changes_ = withObservationTracking(refresh_, [guarded = widget_, this] {
            // Run again from the event loop, outside the observation that fired.
            if (guarded) QTimer::singleShot(0, guarded, [this] { run(); });
        });
    }

private:
    QPointer<QWidget> widget_;
    std::function<void()> refresh_;
    Observation changes_;
};

}  // namespace quillbox
