quillbox_test(cleanup_settings_test LABELS unit
  SOURCES CleanupSettingsTest.cpp CleanerStateTest.cpp
  DEPS QuillboxMacDictation)

quillbox_test(cleaner_host_test LABELS unit concurrency
  SOURCES FakeSmartModel.cpp CleanerHostTest.cpp CleanupSelectionTest.cpp
  DEPS QuillboxMacDictation)

quillbox_test(cleanup_models_linux_test LABELS integration
  SOURCES LinuxCleanupModelTest.cpp
  DEPS QuillboxMacDictation PlatformLanguageModelRuntimeLinux PlatformModelHubCurl)
