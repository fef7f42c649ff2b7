# The main job's stages: one dictation from the LibriVox sample through file
# loading, recognition (pocketsphinx behind the engine host), the rule-based
# cleanup and the history writes, each timed on its own, and the whole run.
add_executable(selftest_bench ${CMAKE_CURRENT_LIST_DIR}/SelfTestStagesBench.cpp)
target_compile_options(selftest_bench PRIVATE ${QB_WARNINGS})
target_include_directories(selftest_bench PRIVATE "${PROJECT_SOURCE_DIR}/tests")
target_link_libraries(selftest_bench PRIVATE QuillboxAppDictation QuillboxAppEngineHost QuillboxAppLibraries
  PlatformAudioFileFfmpeg PlatformLexicalTagger PlatformSpeechRuntimeLinux QuillboxUuid benchmark::benchmark benchmark::benchmark_main)
