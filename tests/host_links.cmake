# Makes DIRECTORY/out/data a symbolic link of the host's to DIRECTORY/outside, an empty directory:
# a link planted where corvane-inspect --extract out would make a folder. Run by CTest before the
# Windows tests under Wine, which cannot make such a link itself, and which shows it to a Windows
# program as a plain folder.
file(REMOVE_RECURSE ${DIRECTORY})
file(MAKE_DIRECTORY ${DIRECTORY}/outside ${DIRECTORY}/out)
file(CREATE_LINK ${DIRECTORY}/outside ${DIRECTORY}/out/data SYMBOLIC)
