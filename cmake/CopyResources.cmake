# cmake -DSOURCE=<resources> -DDESTINATION=<bin/resources> -P CopyResources.cmake
# Copies the resources folder beside the programs when it exists: a checkout
# before scripts/install-fonts has none, and the program then falls back to
# system fonts.
if(EXISTS "${SOURCE}")
  file(COPY "${SOURCE}/" DESTINATION "${DESTINATION}")
endif()
