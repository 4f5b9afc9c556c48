# The Debian package: install rules and CPack's DEB settings.
