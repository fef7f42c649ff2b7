# Text pipeline: the word scanner, the span applier and the saved-spelling,
# snippet and blend stages on a 150-word dictation and a 2,000-word text.
add_executable(textpipeline_bench ${CMAKE_CURRENT_LIST_DIR}/TextPipelineBench.cpp)
target_compile_options(textpipeline_bench PRIVATE ${QB_WARNINGS})
target_link_libraries(textpipeline_bench PRIVATE QuillboxTextPipeline benchmark::benchmark benchmark::benchmark_main)
