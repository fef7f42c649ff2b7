# Text pipeline driver: every stage on, over a 150-word dictation and a
# 2,000-word text, with the WordNet tagger.
add_executable(textpipeline_driver_bench ${CMAKE_CURRENT_LIST_DIR}/TextPipelineDriverBench.cpp)
target_compile_options(textpipeline_driver_bench PRIVATE ${QB_WARNINGS})
target_link_libraries(textpipeline_driver_bench PRIVATE QuillboxTextPipeline PlatformLexicalTagger
                      benchmark::benchmark benchmark::benchmark_main)
