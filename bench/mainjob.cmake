# The main job against the recogniser alone: the quillbox program's dictation
# run on the 3-second LibriVox sample, and pocketsphinx_continuous on the same
# file, both as real child processes in one run, reported as a wall-time ratio.
add_executable(mainjob_bench ${CMAKE_CURRENT_LIST_DIR}/MainJobBench.cpp)
target_compile_options(mainjob_bench PRIVATE ${QB_WARNINGS})
target_include_directories(mainjob_bench PRIVATE "${PROJECT_SOURCE_DIR}/tests")
target_link_libraries(mainjob_bench PRIVATE benchmark::benchmark benchmark::benchmark_main)
add_dependencies(mainjob_bench Quillbox)
target_compile_definitions(mainjob_bench PRIVATE QB_QUILLBOX="$<TARGET_FILE:Quillbox>")
