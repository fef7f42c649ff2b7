# Audio archive, retention and interrupted-dictation recovery.
quillbox_test(audio_archive_test LABELS unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AudioArchiveTest.cpp
  DEPS QuillboxHistory QuillboxFiles)
