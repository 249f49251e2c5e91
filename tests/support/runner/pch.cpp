// Carries the precompiled header the test executables share.
