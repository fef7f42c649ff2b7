// The translation unit that compiles the test programs' shared header; it
// holds no code of its own.
