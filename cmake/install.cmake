# Installs the program directory build/dist/ into CMAKE_INSTALL_PREFIX. The executable and the help file
# are replaced; a form, Ad file or Configuration file the user already has is never overwritten (file
# names count without regard to case, as the program matches them).
set(dest "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
file(MAKE_DIRECTORY "${dest}")
file(GLOB existing RELATIVE "${dest}" "${dest}/*")
string(TOLOWER "${existing}" existing_lower)

function(install_replacing name)
  if(EXISTS "${SULVARA_DIST}/${name}")
    message(STATUS "Installing: ${dest}/${name}")
    file(COPY_FILE "${SULVARA_DIST}/${name}" "${dest}/${name}")
    file(CHMOD "${dest}/${name}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endfunction()

function(install_keeping name)
  string(TOLOWER "${name}" lower)
  list(FIND existing_lower "${lower}" found)
  if(found EQUAL -1 AND EXISTS "${SULVARA_DIST}/${name}")
    message(STATUS "Installing: ${dest}/${name}")
    file(COPY_FILE "${SULVARA_DIST}/${name}" "${dest}/${name}")
  elseif(NOT found EQUAL -1)
    message(STATUS "Kept: ${dest}/${name} (the user's own)")
  endif()
endfunction()

install_replacing(sulvara)
install_replacing(sulvara.qxh)
install_keeping(Sulvara.use)
