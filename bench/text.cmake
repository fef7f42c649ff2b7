# Text kit: segmenting, folding and scanning a dictation-sized text.
add_executable(text_bench ${CMAKE_CURRENT_LIST_DIR}/TextBench.cpp)
target_compile_options(text_bench PRIVATE ${QB_WARNINGS})
target_link_libraries(text_bench PRIVATE QuillboxText benchmark::benchmark benchmark::benchmark_main)
