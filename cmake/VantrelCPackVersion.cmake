# Read by cpack when it makes the packages: the version the last build wrote.
if(EXISTS "${CPACK_VANTREL_VERSION_TXT}")
  file(READ "${CPACK_VANTREL_VERSION_TXT}" CPACK_PACKAGE_VERSION)
endif()
