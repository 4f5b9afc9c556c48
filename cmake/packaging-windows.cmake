# The Windows zip: install rules and CPack's ZIP settings.
