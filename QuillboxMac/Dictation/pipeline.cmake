# Ports, live adapters and the dictation pipeline.
list(APPEND QB_DICTATION_DEPS QuillboxMacAudioCapture QuillboxMacPill QuillboxMacTextDelivery QuillboxMacAppShell)
list(APPEND QB_DICTATION_DEPS QuillboxMacEngineHost QuillboxMacLibraries)
