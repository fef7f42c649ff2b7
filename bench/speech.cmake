# Speech: real-time factor of ParakeetEngine.transcribe on the Linux speech layer
# (pocketsphinx), and its word error rate, on the LibriVox recordings of
# pocketsphinx-testdata.
add_executable(speech_bench ${CMAKE_CURRENT_LIST_DIR}/SpeechBench.cpp)
target_compile_options(speech_bench PRIVATE ${QB_WARNINGS})
target_include_directories(speech_bench PRIVATE "${PROJECT_SOURCE_DIR}/tests")
target_link_libraries(speech_bench PRIVATE QuillboxSpeech PlatformSpeechRuntimeLinux QuillboxHistory
  benchmark::benchmark benchmark::benchmark_main)
