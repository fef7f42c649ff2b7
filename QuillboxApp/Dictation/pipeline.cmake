# Ports, live adapters and the dictation pipeline.
list(APPEND QB_DICTATION_DEPS QuillboxAppAudioCapture QuillboxAppPill QuillboxAppTextDelivery QuillboxAppAppShell)
list(APPEND QB_DICTATION_DEPS QuillboxAppEngineHost QuillboxAppLibraries)
