# Installs the program directory build/dist/ into CMAKE_INSTALL_PREFIX. The executables and the help file
# are replaced; a form, Ad file or Configuration file the user already has is never overwritten (file
# names count without regard to case, as the program matches them).
set(dest "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
file(MAKE_DIRECTORY "${dest}")
file(GLOB existing RELATIVE "${dest}" "${dest}/*")
string(TOLOWER "${existing}" existing_lower)

# Copied beside the old file, then renamed over it, so that a copy of the program still running keeps
# its file and the new one is never seen half-written.
function(install_replacing name)
  if(EXISTS "${SULVARA_DIST}/${name}")
    message(STATUS "Installing: ${dest}/${name}")
    file(COPY_FILE "${SULVARA_DIST}/${name}" "${dest}/.${name}.new")
    file(RENAME "${dest}/.${name}.new" "${dest}/${name}")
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
install_replacing(sulvara-helpc)
install_replacing(sulvara-ads)
install_keeping(Sulvara.use)

# The manual pages, in the program directory's man/ folder.
file(GLOB pages RELATIVE "${SULVARA_DIST}/man" "${SULVARA_DIST}/man/*.1")
if(pages)
  file(MAKE_DIRECTORY "${dest}/man")
endif()
foreach(page ${pages})
  message(STATUS "Installing: ${dest}/man/${page}")
  file(COPY_FILE "${SULVARA_DIST}/man/${page}" "${dest}/man/${page}" ONLY_IF_DIFFERENT)
endforeach()
