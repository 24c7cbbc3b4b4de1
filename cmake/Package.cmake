# The Debian package: `cpack -G DEB` in a build tree (scripts/package.sh).
# Its dependencies are found by dpkg-shlibdeps from the libraries the
# binaries link, not listed by hand.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorlex)
set(CPACK_PACKAGE_VENDOR "QUORLEX for Linux developers")
set(CPACK_PACKAGE_CONTACT "QUORLEX for Linux developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "real-time audio spectrum analyser and DSP audio filter for radio amateurs")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "QUORLEX sits between a receiver's audio output and the speaker: it filters\n\
the audio live (level normaliser, adaptive noise reducer, FFT band-pass,\n\
narrow CW peak filter) and draws its spectrum as a scrolling waterfall, with\n\
a UTC clock, EME periods and the Moon's position for EME work. It can also\n\
play and record WAV files. quorlex-gen makes test signals (tones, sweeps,\n\
Morse CW in noise) as WAV files.")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
