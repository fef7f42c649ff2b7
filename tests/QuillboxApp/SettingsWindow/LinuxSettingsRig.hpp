#pragma once

// The settings window's options as a Linux user has them: no language model
// runs here, so both local models say why and cleanup stays Basic, and the
// speech runtime cannot boost saved words. The screenshots draw these states.

#include <memory>

#include "QuillboxApp/Dictation/CleanupSelection.hpp"
#include "QuillboxApp/Dictation/FakeSmartModel.hpp"
#include "QuillboxApp/SettingsWindow/SettingsWindowRig.hpp"
#include "QuillboxCore/Cleanup/CleanerCatalog.hpp"
#include "Support/Async/Scheduler.hpp"

namespace quillbox::test {

struct LinuxSettings {
    LinuxSettings() {
        const FakeSmartModel::Script noRuntime{
            .unavailable = "Local language models need a language-model runtime, which this Linux build does not "
                           "include."};
        selection = CleanupSelection::make(
            std::make_shared<FakeSmartModel>("fast", scheduler, noRuntime),
            std::make_shared<FakeSmartModel>(CleanerCatalog::smartCleanupID(), scheduler, noRuntime),
            [] { return CleanupLevel::basic; }, nullptr, {MainQueue::shared(), scheduler});
    }

    // The rig's options with these parts; the rig must not outlive this.
    SettingsWindowRig::Options options() const {
        SettingsWindowRig::Options options;
        options.world.boostAvailable = false;
        options.actions.cleaner = selection;
        return options;
    }

    ManualScheduler scheduler;
    std::shared_ptr<CleanupSelection> selection;
};

}  // namespace quillbox::test
