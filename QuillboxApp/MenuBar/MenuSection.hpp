#pragma once

#include <memory>
#include <vector>

#include "QuillboxApp/MenuBar/MenuItem.hpp"

namespace quillbox {

// One block of the status menu. The menu reads `items` on every rebuild, so
// a section may answer a different list each time.
class MenuSection {
public:
    virtual ~MenuSection() = default;
    virtual std::vector<std::shared_ptr<MenuItem>> items() = 0;
    // Brings the items up to date; run on every opening.
    virtual void refresh() {}
    // Run once on every opening, before any section refreshes.
    virtual void prepareForMenuOpen() {}
};

}  // namespace quillbox
