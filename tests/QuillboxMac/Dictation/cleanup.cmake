quillbox_test(cleanup_settings_test LABELS unit
  SOURCES CleanupSettingsTest.cpp CleanerStateTest.cpp
  DEPS QuillboxMacDictation)
