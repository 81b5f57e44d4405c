# Run by CPack on the installed files before it packs them: puts them in the
# form Debian's policy asks of a package (lintian checks it).
set(doc "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/share/doc/quarl")
set(man "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/share/man/man1")

# Manual pages are compressed, without a name or time in the gzip header so
# that the same sources give the same package.
execute_process(COMMAND gzip -9nf "${man}/quarl.1" COMMAND_ERROR_IS_FATAL ANY)

# The licence goes into the copyright file in Debian's machine-readable form.
file(READ "${doc}/LICENSE" licence)
string(REGEX REPLACE "^MIT License\n\n" "" licence "${licence}")
string(REGEX REPLACE "\n+$" "" licence "${licence}")
string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REGEX REPLACE "\n" "\n " licence "${licence}")
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${licence}")
file(WRITE "${doc}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: quarl

Files: *
Copyright: ${CMAKE_MATCH_1}
License: Expat

License: Expat
 ${licence}
")
file(REMOVE "${doc}/LICENSE")

# A package whose version has no Debian revision is a native one, and its
# changelog.gz must be in Debian's changelog form: one entry for this version,
# dated as CHANGELOG.md dates the release, pointing there for the changes.
set(version "${CPACK_PACKAGE_VERSION}")
file(READ "${doc}/CHANGELOG.md" changes)
string(REGEX MATCH "\n## \\[${version}\\] - ([0-9-]+)" _ "${changes}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "CHANGELOG.md has no section for ${version}")
endif()
execute_process(COMMAND date -u -R -d "${CMAKE_MATCH_1} 12:00"
                OUTPUT_VARIABLE released OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
file(WRITE "${doc}/changelog"
"quarl (${version}) unstable; urgency=medium

  * Release ${version}; CHANGELOG.md.gz in this directory lists the changes.

 -- ${CPACK_PACKAGE_CONTACT}  ${released}
")
execute_process(COMMAND gzip -9nf "${doc}/changelog" "${doc}/CHANGELOG.md"
                COMMAND_ERROR_IS_FATAL ANY)
