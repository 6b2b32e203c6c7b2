"""The test terminal: the peer the module talks to over its two pipes."""
