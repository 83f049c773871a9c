# A target of another processor architecture, built with the build machine's
# own compiler: enough to reach the project's configure checks.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
