; Memory pattern test: ten rounds of six patterns, each written over a 256 KB buffer (segments
; 2000h-5FFFh) one word at a time, then read back word by word and compared. Instruction
; loops, no REP: the figure is the memory path. DX:AX = 0 at the end; BX counts mismatches.
        bits 16
        org 0
        xor bx, bx                  ; mismatches
round:  mov si, patterns
next:   cmp si, patterns_end
        je round_done
        mov ax, [si]
        add si, 2
        mov dx, 2000h               ; first buffer segment
seg_fill:
        mov es, dx
        xor di, di
        mov cx, 32768
fill:   mov [es:di], ax
        add di, 2
        dec cx
        jnz fill
        add dx, 1000h
        cmp dx, 6000h
        jne seg_fill
        mov dx, 2000h
seg_check:
        mov es, dx
        xor di, di
        mov cx, 32768
check:  mov bp, [es:di]
        cmp bp, ax
        jne bad
back:   add di, 2
        dec cx
        jnz check
        add dx, 1000h
        cmp dx, 6000h
        jne seg_check
        jmp next
bad:    inc bx
        jmp back
round_done:
        dec word [rounds]
        jnz round
        xor ax, ax
        xor dx, dx
        hlt
rounds: dw 10
patterns:
        dw 0000h, 0FFFFh, 5555h, 0AAAAh, 0F00Fh, 3CC3h
patterns_end:
