# Packaging: the library installs into a prefix from which an application
# builds with find_package or with pkg-config, and it exports its public
# classes only. Everything these tests write stays in the build tree.
set(_pxv_install_check ${CMAKE_CURRENT_SOURCE_DIR}/tools/install_check)

find_program(PXV_NM nm)
if(PXV_NM)
  add_test(NAME install.exported_symbols
    COMMAND ${CMAKE_COMMAND} -DMODE=symbols -DNM=${PXV_NM}
      -DLIBRARY=$<TARGET_FILE:QZPixorvane32u> -P ${_pxv_install_check}/check.cmake)
endif()

# The outside application is built without the sanitizers, and a program
# without them cannot load a library built with them; those builds skip it.
find_program(PXV_PKG_CONFIG NAMES pkg-config pkgconf)
if(NOT PXV_SANITIZE AND NOT PXV_FUZZ)
  set(_pxv_check_args
    -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/install_check
    -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
    -DSOURCE_DIR=${_pxv_install_check}
    -DCXX=${CMAKE_CXX_COMPILER})
  add_test(NAME install.prefix
    COMMAND ${CMAKE_COMMAND} -DMODE=install ${_pxv_check_args}
      -DBUILD_DIR=${PROJECT_BINARY_DIR} -DCONFIG=$<CONFIG> -P ${_pxv_install_check}/check.cmake)
  add_test(NAME install.find_package_app
    COMMAND ${CMAKE_COMMAND} -DMODE=cmake ${_pxv_check_args} "-DGENERATOR=${CMAKE_GENERATOR}"
      -P ${_pxv_install_check}/check.cmake)
  set_tests_properties(install.prefix PROPERTIES FIXTURES_SETUP pxv_installed)
  set_tests_properties(install.find_package_app PROPERTIES FIXTURES_REQUIRED pxv_installed TIMEOUT 600)
  if(PXV_PKG_CONFIG)
    add_test(NAME install.pkg_config_app
      COMMAND ${CMAKE_COMMAND} -DMODE=pkgconfig ${_pxv_check_args} -DPKG_CONFIG=${PXV_PKG_CONFIG}
        -P ${_pxv_install_check}/check.cmake)
    set_tests_properties(install.pkg_config_app PROPERTIES FIXTURES_REQUIRED pxv_installed TIMEOUT 600)
    add_test(NAME install.own_calls_stay_inside
      COMMAND ${CMAKE_COMMAND} -DMODE=owncalls ${_pxv_check_args} -DPKG_CONFIG=${PXV_PKG_CONFIG}
        -P ${_pxv_install_check}/check.cmake)
    add_test(NAME install.readme_first_program
      COMMAND ${CMAKE_COMMAND} -DMODE=readme ${_pxv_check_args} -DPKG_CONFIG=${PXV_PKG_CONFIG}
        -DREADME=${PROJECT_SOURCE_DIR}/README.md -DPICTURE=${CMAKE_CURRENT_SOURCE_DIR}/data/bmp/pal8rle.bmp
        -P ${_pxv_install_check}/check.cmake)
    set_tests_properties(install.own_calls_stay_inside install.readme_first_program PROPERTIES
      FIXTURES_REQUIRED pxv_installed TIMEOUT 600)
  endif()
endif()

# Inside a parent project the library builds only itself and leaves the
# parent's build type alone. Configured only: nothing is built.
add_test(NAME install.subproject_defaults
  COMMAND ${CMAKE_COMMAND} -DMODE=subproject -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/subproject_check
    -DSOURCE_DIR=${_pxv_install_check} -DPXV_SOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DCXX=${CMAKE_CXX_COMPILER} "-DGENERATOR=${CMAKE_GENERATOR}"
    -P ${_pxv_install_check}/check.cmake)
set_tests_properties(install.subproject_defaults PROPERTIES TIMEOUT 300)
