/**
 * The platform address the program uses until the user sets another (the back-end's built-in
 * `kDefaultAuthServiceURL`; a test keeps the two equal). Shown where an address may be entered.
 */
export const DEFAULT_PLATFORM_ADDRESS = 'https://platform.morvek.dev';
