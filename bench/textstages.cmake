# Text pipeline: the filler, spoken-command, self-correction and counted-list stages.
add_executable(text_stages_bench ${CMAKE_CURRENT_LIST_DIR}/TextStagesBench.cpp)
target_compile_options(text_stages_bench PRIVATE ${QB_WARNINGS})
target_link_libraries(text_stages_bench PRIVATE QuillboxTextPipeline benchmark::benchmark benchmark::benchmark_main)
