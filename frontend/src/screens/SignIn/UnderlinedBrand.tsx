/** The brand word with its hand-drawn underline, a stroke stretched to the word's width. */
export function UnderlinedBrand() {
  return (
    <span className="relative inline-block whitespace-nowrap">
      Morvek
      <svg
        viewBox="0 0 200 14"
        preserveAspectRatio="none"
        aria-hidden="true"
        className="absolute -bottom-[0.18em] left-0 h-[0.28em] w-full text-brand"
      >
        <path
          d="M2 8 C 40 3, 80 11, 120 6 S 180 9, 198 5"
          fill="none"
          stroke="currentColor"
          strokeWidth="3.45"
          strokeLinecap="round"
        />
      </svg>
    </span>
  );
}
