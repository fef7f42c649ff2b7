#pragma once

// Every design component in every state it has, on one page, for the
// screenshots and for checks that run over all of them.

#include <memory>

#include <QString>
#include <QWidget>

#include "Support/Observable/Observable.hpp"

namespace quillbox {

class DesignPage;

struct DesignGallery {
    Observable<bool> sounds{true};
    Observable<bool> compact{false};
    Observable<QString> letter{"b"};
    Observable<QString> unmatched{"none"};
    Observable<int> level{2};
    std::unique_ptr<DesignPage> page;

    // Builds the page at `width`, as high as its content.
    void build(int width);
};

}  // namespace quillbox
