# Ports, live adapters and the dictation pipeline.
quillbox_test(dictation_adapters_test LABELS integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DictationAdaptersTest.cpp
  DEPS QuillboxAppDictation)
quillbox_test(dictation_session_test LABELS unit concurrency
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DictationSessionTest.cpp
  DEPS QuillboxAppDictation QuillboxAppAppShell)
quillbox_test(dictation_pipeline_test LABELS integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DictationPipelineTest.cpp ${CMAKE_CURRENT_LIST_DIR}/DictationCleanupTest.cpp
  DEPS QuillboxAppDictation)
quillbox_test(host_engine_test LABELS unit concurrency
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HostEngineTest.cpp
  DEPS QuillboxAppDictation PlatformSpeechRuntimeFake)
quillbox_test(dictation_end_to_end_test LABELS integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DictationEndToEndTest.cpp
  DEPS QuillboxAppDictation PlatformSpeechRuntimeFake)
