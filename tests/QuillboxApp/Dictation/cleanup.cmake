quillbox_test(cleanup_settings_test LABELS unit
  SOURCES CleanupSettingsTest.cpp CleanerStateTest.cpp
  DEPS QuillboxAppDictation)

quillbox_test(cleaner_host_test LABELS unit concurrency
  SOURCES FakeSmartModel.cpp CleanerHostTest.cpp CleanupSelectionTest.cpp
  DEPS QuillboxAppDictation)

quillbox_test(cleanup_models_linux_test LABELS integration
  SOURCES LinuxCleanupModelTest.cpp
  DEPS QuillboxAppDictation PlatformLanguageModelRuntimeLinux PlatformModelHubCurl)
