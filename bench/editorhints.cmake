# Editor hints: window-title parsing, caret identifiers and the terms of a
# large repository's paths.
add_executable(editor_hints_bench ${CMAKE_CURRENT_LIST_DIR}/EditorHintsBench.cpp)
target_compile_options(editor_hints_bench PRIVATE ${QB_WARNINGS})
target_link_libraries(editor_hints_bench PRIVATE QuillboxSpeech benchmark::benchmark benchmark::benchmark_main)
